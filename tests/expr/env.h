#pragma once
// One evaluator with the standard functions, recording faults, a fixed clock
// and an in-memory set of tables.
#include <string>

#include "data/expr/evaluator.h"
#include "data/expr/format.h"
#include "expr/fakes.h"

namespace wbtest {

struct ExprEnv {
  wb::MemVars vars;
  wb::FunctionRegistry functions;
  RecordingHandler faults;
  FakeClock clock;
  FakeMessages messages;
  MemoryData data;
  wb::Evaluator ev{vars, functions, faults, &data};

  ExprEnv() {
    wb::registerStandardFunctions(functions);
    ev.setClock(&clock);
    ev.setMessages(&messages);
  }

  // "C:text", "N:12.50", "D:20170724", "L:.T.", "A:3", "B", "U", or
  // "FAULT:<general code>" when the evaluation failed.
  std::string show(const wb::EvalResult& r) const {
    if (!r.ok) return "FAULT:" + (faults.faults.empty() ? std::string("?") : std::to_string(faults.faults.back().genCode));
    return show(r.value);
  }
  static std::string show(const wb::Value& v) {
    switch (v.type()) {
      case wb::ValueType::Character: return "C:" + v.str();
      case wb::ValueType::Numeric: return "N:" + wb::valueText(v);
      case wb::ValueType::Date: return "D:" + wb::dtos(v.date());
      case wb::ValueType::Logical: return std::string("L:") + (v.log() ? ".T." : ".F.");
      case wb::ValueType::Array: return "A:" + std::to_string(v.arr()->size());
      case wb::ValueType::Block: return "B";
      case wb::ValueType::Object: return "O";
      case wb::ValueType::Nil: break;
    }
    return "U";
  }
  std::string run(const std::string& text) { return show(ev.eval(text)); }
};

}  // namespace wbtest
