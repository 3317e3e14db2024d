#include "data/runtime.h"

#include <algorithm>
#include <cctype>

#include "data/dbf/default_fault_handler.h"
#include "data/functions.h"
#include "data/path_guard.h"

namespace wb {

std::string VarLabels::label(std::string_view name, std::string_view englishDefault) const {
  const Value* v = vars_.find(name);
  if (v && v->isChar()) return v->str();
  return std::string(englishDefault);
}

Runtime::Runtime(MessageService& messages) : messages_(messages) {
  engineDefault_ = std::make_unique<dbf::DefaultFaultHandler>();
  forwarder_.fallback = engineDefault_.get();
  tables_.setFaultHandler(&forwarder_);

  registerStandardFunctions(functions_);
  registerHelperFunctions(functions_);
  evaluator_ = std::make_unique<Evaluator>(vars_, functions_, forwarder_, &data_);
  evaluator_->setMessages(&messages_);
  // Paths that formulas and templates hand to file functions stay inside the
  // installation's folders as the settings name them at the time of the call.
  evaluator_->setPathPolicy([this](std::string_view stored) { return confinePath(stored, installationFolders(vars_)); });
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
  access_->setReportedFaults([this] { return faultsReported(); });
  registerTableFunctions(*this);
}

FaultAnswer Runtime::Forwarder::handle(const FaultRecord& fault) {
  if (fault.genCode != gencode::ZeroDiv && !(dbf::isSilentNetFault(fault) && fault.canDefault)) ++reported;
  return (target ? target : fallback)->handle(fault);
}

Runtime::~Runtime() {
  tables_.closeAll();
  tables_.setFaultHandler(nullptr);
}

std::string Runtime::tableFolder() const { return vars_.text("CDRV1", ".\\"); }

namespace {

// A key made only of character fields and DTOS() of date fields joined by
// "+" ("dtos(date)+time+ticket", "indent", "company+indent"): the terms, or
// nothing for any other expression.
struct FieldTerm {
  std::string name;
  bool dtos = false;
};

std::optional<std::vector<FieldTerm>> fieldTerms(std::string_view text) {
  std::vector<FieldTerm> terms;
  std::size_t i = 0;
  auto blanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  auto ident = [&](std::string& out) {
    blanks();
    const std::size_t b = i;
    if (i >= text.size() || !(std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_')) return false;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
    out = MemVars::key(text.substr(b, i - b));
    blanks();
    return out != "NIL";
  };
  for (;;) {
    FieldTerm t;
    if (!ident(t.name)) return std::nullopt;
    if (i < text.size() && text[i] == '(') {
      if (t.name != "DTOS") return std::nullopt;
      ++i;
      t.dtos = true;
      if (!ident(t.name) || i >= text.size() || text[i] != ')') return std::nullopt;
      ++i;
      blanks();
    }
    terms.push_back(std::move(t));
    if (i == text.size()) return terms;
    if (text[i] != '+') return std::nullopt;
    ++i;
  }
}

}  // namespace

dbf::KeyFn Runtime::compileKey(const std::string& keyText) {
  std::optional<Expression> parsed = Expression::parse(keyText);
  if (!parsed) {
    // Report the bad key once, through the evaluator's own fault path.
    evaluator_->compile(keyText);
    return [] { return dbf::KeyValue::character(""); };
  }
  Evaluator* ev = evaluator_.get();
  auto evaluate = [ev, e = std::move(*parsed)]() -> dbf::KeyValue {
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
  std::optional<std::vector<FieldTerm>> terms = fieldTerms(keyText);
  if (!terms) return evaluate;
  // Keys of fields of the current table are read straight from its record:
  // the same bytes as the evaluator gives (a character field's text as
  // stored, DTOS of a date field through the same conversions), without
  // building values. Each term must name a field of the table of its kind,
  // which is looked up again whenever a table is opened or closed; otherwise
  // (a memory variable, a field of another kind) the evaluator computes it.
  // The same terms go with the function as its description, from which an
  // index build takes the keys straight from the records it reads.
  struct Layout {
    int area = -1;
    std::uint64_t generation = 0;
    std::vector<int> fields;  // empty: the evaluator
    std::size_t width = 0;    // of the whole key
  };
  auto described = std::make_shared<dbf::FieldKey>();
  for (const FieldTerm& t : *terms) described->terms.push_back({t.name, t.dtos});
  auto fn = [this, evaluate = std::move(evaluate), terms = std::move(*terms), layout = Layout{}]() mutable {
    dbf::Area& a = tables_.current();
    if (layout.area != a.number() || layout.generation != tables_.layoutGeneration()) {
      layout.area = a.number();
      layout.generation = tables_.layoutGeneration();
      layout.fields.clear();
      layout.width = 0;
      for (const FieldTerm& t : terms) {
        const int f = a.isOpen() ? a.fieldIndex(t.name) : -1;
        const dbf::Field* field = f >= 0 ? &a.fields()[static_cast<std::size_t>(f)] : nullptr;
        if (!field || field->type != (t.dtos ? 'D' : 'C')) {
          layout.fields.clear();
          break;
        }
        layout.fields.push_back(f);
        layout.width += t.dtos ? 8 : static_cast<std::size_t>(field->width);
      }
    }
    if (layout.fields.empty()) return evaluate();
    std::string key;
    key.reserve(layout.width);
    for (std::size_t i = 0; i < terms.size(); ++i) {
      const int f = layout.fields[i];
      if (!terms[i].dtos) {
        key.append(a.raw(f));
        continue;
      }
      // A stored date of eight digits that make a valid date is its own
      // DTOS; anything else goes through the conversions.
      const std::string_view r = a.raw(f);
      if (dbf::storedDateIsDtos(r)) {
        key.append(r.substr(0, 8));
        continue;
      }
      std::string d = a.getDate(f);
      if (d.empty()) d.assign(8, ' ');
      key.append(dtos(wb::stod(d)));
    }
    return dbf::KeyValue::character(std::move(key));
  };
  return dbf::KeyFn(std::move(fn), std::move(described));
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
  // A wait given by a formula ends with the evaluation's time, so that a
  // table another station keeps locked cannot hold the formula for ever.
  auto wait = [](Evaluator& ev, double seconds) {
    const double left = std::max(ev.remainingTime(), 0.001);
    return seconds == 0 || seconds > left ? left : seconds;
  };
  // A table file (folder and base name) must lie in the installation's folders;
  // the engine adds ".dbf" to a name without one, so both forms are checked.
  auto tableFile = [](Evaluator& ev, const std::string& file, const char* op, Args a) {
    ev.confinedPath(file, op, a);
    ev.confinedPath(file + ".DBF", op, a);
  };
  f.add("NET_USE", [ta, wait, tableFile](Evaluator& ev, Args a) {
    const bool exclusive = logicalArg(a, 1);
    if (exclusive) ev.refuseInTemplate("NET_USE", a);
    tableFile(ev, textArg(a, 0), "NET_USE", a);
    return Value::logical(ta->NET_USE(textArg(a, 0), exclusive, wait(ev, numArg(a, 2)), textArg(a, 3)));
  });
  f.add("OPEN", [ta, tableFile](Evaluator& ev, Args a) {
    const bool exclusive = logicalArg(a, 3);
    if (exclusive) ev.refuseInTemplate("OPEN", a);
    const std::string folder = textArg(a, 0);
    tableFile(ev, folder + textArg(a, 1), "OPEN", a);
    ev.confinedPath(folder + textArg(a, 5) + ".NTX", "OPEN", a);
    return Value::logical(ta->OPEN(folder, textArg(a, 1), textArg(a, 2), exclusive, textArg(a, 4), textArg(a, 5),
                                   textArg(a, 6)));
  });
  f.add("REC_LOCK", [ta, wait](Evaluator& ev, Args a) {
    ev.refuseInTemplate("REC_LOCK", a);
    return Value::logical(ta->REC_LOCK(wait(ev, numArg(a, 0))));
  });
  f.add("FIL_LOCK", [ta, wait](Evaluator& ev, Args a) {
    ev.refuseInTemplate("FIL_LOCK", a);
    return Value::logical(ta->FIL_LOCK(wait(ev, numArg(a, 0))));
  });
  f.add("ADD_REC", [ta, wait](Evaluator& ev, Args a) {
    ev.refuseInTemplate("ADD_REC", a);
    return Value::logical(ta->ADD_REC(wait(ev, numArg(a, 0))));
  });
  f.add("E_SEEK", [ta](Evaluator&, Args a) { return Value::logical(ta->E_SEEK(textArg(a, 0))); });
  f.add("CONSEC", [ta](Evaluator& ev, Args a) {
    ev.refuseInTemplate("CONSEC", a);
    return Value(ta->CONSEC());
  });
}

}  // namespace wb
