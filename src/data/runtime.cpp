#include "data/runtime.h"

#include "data/dbf/default_fault_handler.h"
#include "data/functions.h"

namespace wb {

std::string VarLabels::label(std::string_view name, std::string_view englishDefault) const {
  const Value* v = vars_.find(name);
  if (v && v->isChar()) return v->str();
  return std::string(englishDefault);
}

Runtime::Runtime(MessageService& messages) : messages_(messages) {
  engineDefault_ = std::make_unique<dbf::DefaultFaultHandler>([this](bool on) { tables_.setNetErr(on); });
  forwarder_.fallback = engineDefault_.get();
  tables_.setFaultHandler(&forwarder_);

  registerStandardFunctions(functions_);
  registerHelperFunctions(functions_);
  evaluator_ = std::make_unique<Evaluator>(vars_, functions_, forwarder_, &data_);
  evaluator_->setMessages(&messages_);
  // The private variables a call declares are shown with it in the error log.
  callStack_.setPrivateFrames(PrivateFrames{[this] { return vars_.frameDepth(); },
                                            [this](std::size_t level) {
                                              std::vector<FaultArg> out;
                                              for (const Value& v : vars_.privatesAt(level))
                                                out.push_back(faultArgOf(v, evaluator_->dateFormat()));
                                              return out;
                                            }});

  tables_.setKeyCompiler([this](const std::string& keyText) { return compileKey(keyText); });
  access_ = std::make_unique<TableAccess>(
      tables_, messages_, labels_, [this](const std::string& keyText) { return compileKey(keyText); },
      [this] { return tableFolder(); });
  registerTableFunctions(*this);
}

Runtime::~Runtime() {
  tables_.closeAll();
  tables_.setFaultHandler(nullptr);
}

std::string Runtime::tableFolder() const { return vars_.text("CDRV1", ".\\"); }

dbf::KeyFn Runtime::compileKey(const std::string& keyText) {
  std::optional<Expression> parsed = Expression::parse(keyText);
  if (!parsed) {
    // Report the bad key once, through the evaluator's own fault path.
    evaluator_->compile(keyText);
    return [] { return dbf::KeyValue::character(""); };
  }
  Evaluator* ev = evaluator_.get();
  return [ev, e = std::move(*parsed)]() -> dbf::KeyValue {
    EvalResult r = ev->run(e);
    if (!r.ok) return dbf::KeyValue::character("");
    const Value& v = r.value;
    switch (v.type()) {
      case ValueType::Character:
        return dbf::KeyValue::character(v.str());
      case ValueType::Numeric: {
        const Number& n = v.num();
        return dbf::KeyValue::numeric(n.value, n.width > 0 ? n.width : 10, n.decimals);
      }
      case ValueType::Date:
        return dbf::KeyValue::date(dtos(v.date()));
      case ValueType::Logical:
        return dbf::KeyValue::character(v.log() ? "T" : "F");
      default:
        return dbf::KeyValue::character("");
    }
  };
}

namespace {

double numArg(Args a, size_t i, double fallback = 0) {
  return i < a.size() && a[i].isNum() ? a[i].num().value : fallback;
}
std::string textArg(Args a, size_t i) { return i < a.size() && a[i].isChar() ? a[i].str() : std::string(); }
bool logicalArg(Args a, size_t i) { return i < a.size() && a[i].isLogical() && a[i].log(); }

}  // namespace

void registerTableFunctions(Runtime& rt) {
  FunctionRegistry& f = rt.functions();
  TableAccess* ta = &rt.access();
  f.add("NET_USE", [ta](Evaluator&, Args a) {
    return Value::logical(ta->NET_USE(textArg(a, 0), logicalArg(a, 1), numArg(a, 2), textArg(a, 3)));
  });
  f.add("OPEN", [ta](Evaluator&, Args a) {
    return Value::logical(ta->OPEN(textArg(a, 0), textArg(a, 1), textArg(a, 2), logicalArg(a, 3), textArg(a, 4),
                                   textArg(a, 5), textArg(a, 6)));
  });
  f.add("REC_LOCK", [ta](Evaluator&, Args a) { return Value::logical(ta->REC_LOCK(numArg(a, 0))); });
  f.add("FIL_LOCK", [ta](Evaluator&, Args a) { return Value::logical(ta->FIL_LOCK(numArg(a, 0))); });
  f.add("ADD_REC", [ta](Evaluator&, Args a) { return Value::logical(ta->ADD_REC(numArg(a, 0))); });
  f.add("E_SEEK", [ta](Evaluator&, Args a) { return Value::logical(ta->E_SEEK(textArg(a, 0))); });
  f.add("CONSEC", [ta](Evaluator&, Args) { return Value(ta->CONSEC()); });
}

}  // namespace wb
