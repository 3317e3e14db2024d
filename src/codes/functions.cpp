// The code functions as expressions and menu entries reach them.
#include "codes/codes.h"
#include "codes/picker.h"

namespace wb::codes {

namespace {

// An argument that is missing or of another type reads as an empty string, as is done for numbers
// and logicals with their fallback.
std::string textArg(Args args, std::size_t i) {
  return i < args.size() && args[i].isChar() ? args[i].str() : std::string();
}
double numArg(Args args, std::size_t i, double fallback = 0) {
  return i < args.size() && args[i].isNum() ? args[i].n() : fallback;
}
bool logicalArg(Args args, std::size_t i, bool fallback = false) {
  return i < args.size() && args[i].isLogical() ? args[i].log() : fallback;
}
// The browse handed over, when it is one.
BrowseTarget* browseArg(Args args, std::size_t i) {
  if (i < args.size() && args[i].isObject()) {
    // An object that is not a BrowseHandle yields nullptr, and the callers then act without a
    // browse.
    if (auto* h = dynamic_cast<BrowseHandle*>(args[i].object().get())) return h->target();
  }
  return nullptr;
}

}  // namespace

// Browse functions are registered first. Each lambda keeps a raw pointer to codes, so that object
// must outlive the registered functions.
void registerCodeFunctions(Codes& codes) {
  Runtime& rt = codes.runtime();
  registerBrowseFunctions(rt);
  FunctionRegistry& f = rt.functions();
  Codes* c = &codes;

  f.add("POPCODE", [c](Evaluator&, Args args) {
    PopcodeRequest r;
    // The mode defaults to kMaintenance and allowMaintenance to true; argument 3 is never read.
    r.mode = static_cast<int>(numArg(args, 0, kMaintenance));
    r.table = static_cast<int>(numArg(args, 1));
    r.value = textArg(args, 2);
    r.variable = textArg(args, 4);
    r.returnAlias = textArg(args, 5);
    r.allowMaintenance = logicalArg(args, 6, true);
    std::optional<bool> result = c->POPCODE(r);
    // An empty result from POPCODE gives an empty Value instead of a logical.
    return result ? Value::logical(*result) : Value();
  });
  f.add("CODCHK", [c](Evaluator&, Args args) {
    // Without a third argument the duplicate check uses order 1.
    return Value::logical(c->CODCHK(textArg(args, 0), textArg(args, 1), static_cast<int>(numArg(args, 2, 1))));
  });
  f.add("CEDIT", [c](Evaluator&, Args args) {
    c->CEDIT(browseArg(args, 0), logicalArg(args, 1), static_cast<int>(numArg(args, 2)));
    return Value();
  });
  for (int n = 1; n <= kCodeTables; ++n) {
    // One function per table, numbered from 1: for n = 3 the name is "CEDIT03".
    f.add("CEDIT0" + std::to_string(n), [c, n](Evaluator&, Args args) {
      c->CEDITn(n, browseArg(args, 0), logicalArg(args, 1));
      return Value();
    });
  }
  f.add("CDELETE", [c](Evaluator&, Args args) {
    c->CDELETE(browseArg(args, 0), static_cast<int>(numArg(args, 1)), textArg(args, 2));
    return Value();
  });
  // The picker's own functions act on the picker that is open.
  f.add("CGOTOP", [c](Evaluator&, Args args) {
    int where = static_cast<int>(numArg(args, 1));
    // A browse argument takes precedence over the open picker. A where of 0 goes to the top, and
    // any other number to the bottom.
    if (BrowseTarget* b = browseArg(args, 0)) {
      if (where == 0) b->goTop(); else b->goBottom();
      b->refresh();
    } else if (PickerController* p = c->activePicker()) {
      p->CGOTOP(where);
    }
    return Value();
  });
  f.add("CFILTER", [c](Evaluator&, Args) {
    // Like CSEARCH, it returns true whether or not a picker is open.
    if (PickerController* p = c->activePicker()) p->CFILTER();
    return Value::logical(true);
  });
  f.add("CSEARCH", [c](Evaluator&, Args) {
    if (PickerController* p = c->activePicker()) p->CSEARCH();
    return Value::logical(true);
  });
  f.add("CSELECT", [c](Evaluator&, Args args) {
    // The origin is taken from argument 4.
    if (PickerController* p = c->activePicker()) p->CSELECT(static_cast<int>(numArg(args, 4)));
    return Value();
  });
  f.add("PASSUSER", [c](Evaluator&, Args) {
    c->PASSUSER();
    return Value();
  });
  f.add("TRUSTEE", [c](Evaluator&, Args) {
    c->TRUSTEE();
    return Value();
  });
  f.add("TRUSCHK", [c](Evaluator&, Args args) { return Value::logical(c->TRUSCHK(textArg(args, 0))); });
}

void registerCodeEntries(Codes& codes, EntryRegistry& registry) {
  // Menu entries pass typed variants. Only mode, table and value are read, the other request
  // fields keep their defaults, and the result is ignored.
  registry.add("POPCODE", [&codes](const EntryArgs& args) {
    auto num = [&](std::size_t i, double fallback) {
      return i < args.size() && std::holds_alternative<double>(args[i]) ? std::get<double>(args[i]) : fallback;
    };
    PopcodeRequest r;
    r.mode = static_cast<int>(num(0, kMaintenance));
    r.table = static_cast<int>(num(1, 0));
    if (args.size() > 2 && std::holds_alternative<std::string>(args[2])) r.value = std::get<std::string>(args[2]);
    codes.POPCODE(r);
  });
}

}  // namespace wb::codes
