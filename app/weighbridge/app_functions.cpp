#include "app_functions.h"

#include <cmath>
#include <memory>
#include <optional>

#include "codes/code_tables.h"
#include "data/dbf/paths.h"
#include "data/path_guard.h"
#include "errors/error_log.h"
#include "errors/machine_info.h"
#include "shell/labels.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "shell/startup.h"

namespace wb::app {

namespace {

const Value kNil;
const Value& arg(Args a, std::size_t i) { return i < a.size() ? a[i] : kNil; }

// A fault record as expressions see it (the post-error action's second
// argument, the argument of ERRORMESSAGE and ERRORDIALOG).
class FaultObject final : public ObjectHandle {
 public:
  explicit FaultObject(FaultRecord r) : record(std::move(r)) {}
  std::string className() const override { return "ERROR"; }
  FaultRecord record;
};

const FaultRecord* faultOf(const Value& v) {
  if (!v.isObject()) return nullptr;
  auto* f = dynamic_cast<const FaultObject*>(v.object().get());
  return f ? &f->record : nullptr;
}

EntryArgs entryArgs(Args a) {
  EntryArgs out;
  for (const Value& v : a) {
    if (v.isNum()) out.emplace_back(v.n());
    else if (v.isChar()) out.emplace_back(v.str());
    else if (v.isLogical()) out.emplace_back(v.log() ? 1.0 : 0.0);
    else out.emplace_back(0.0);
  }
  return out;
}

// A step of a screen called where that screen is not running.
[[noreturn]] void outsideScreen(Evaluator& ev, const std::string& name, Args a, const char* where) {
  ev.argError(name, a, name + " works only " + where);
}

// The code table (1..6) open in the current work area, 0 for any other table.
int currentCodeTable(Runtime& rt) {
  dbf::Area& a = rt.tables().current();
  if (!a.isOpen()) return 0;
  for (const codes::CodeTableDef& def : codes::codeTables())
    if (equalsIgnoringAsciiCase(a.alias(), def.table)) return def.number;
  return 0;
}

int wholeArg(Args a, std::size_t i, int fallback = 0) {
  const Value& v = arg(a, i);
  if (!v.isNum() || !std::isfinite(v.n())) return fallback;
  return static_cast<int>(std::trunc(std::clamp(v.n(), -1e6, 1e6)));
}

class Registrar {
 public:
  explicit Registrar(const AppFunctionServices& s) : s_(s), f_(s.rt.functions()) {}

  void run() {
    screens();
    shell();
    errors();
    steps();
    guards();
  }

 private:
  // Adds `name` unless its own layer has registered it.
  void fallback(const std::string& name, NativeFunction fn) {
    if (!f_.find(name) || f_.find(name)->name != name) f_.add(name, std::move(fn));
  }

  // The functions that menu entries lead to, as formulas call them.
  void screens() {
    EntryRegistry* entries = &s_.entries;
    for (const char* name : {"REPORT", "FGINDEX", "FGBACKUP", "FGDELETE", "FGRESTORE", "VARSET", "FONTSEL"}) {
      std::string n = name;
      fallback(n, [entries, n](Evaluator& ev, Args a) {
        const EntryArgs args = entryArgs(a);
        ev.withOwnBudget([&] { entries->call(n, args); });
        return Value();
      });
    }
    // The weighing screen runs with the level the current user holds at
    // position 1, whatever the formula passes: a formula never raises it.
    const PermissionCheck* perms = &s_.permissions;
    f_.add("TRPROC", [entries, perms](Evaluator& ev, Args) {
      const EntryArgs args{1.0, static_cast<double>(perms->level(1))};
      ev.withOwnBudget([&] { entries->call("TRPROC", args); });
      return Value();
    });
  }

  void shell() {
    const PermissionCheck* perms = &s_.permissions;
    VarSink* vars = &s_.vars;
    f_.add("AUTHCHK", [perms](Evaluator& ev, Args a) {
      if (!arg(a, 0).isNum() || !arg(a, 1).isNum()) ev.argError("AUTHCHK", a);
      return Value::logical(perms->AUTHCHK(wholeArg(a, 0), wholeArg(a, 1)));
    });
    // The menu tree as an object: the main window already holds the one built
    // after the login.
    f_.add("BUILDMENU", [](Evaluator&, Args) {
      (void)BUILDMENU();
      return Value(ObjectPtr(std::make_shared<NamedObject>("MENU")));
    });
    f_.add("MAIN", [](Evaluator& ev, Args a) -> Value {
      ev.argError("MAIN", a, "MAIN runs once, when the program starts");
    });
    // The paint hook of the main picture: outside the painting of that
    // picture there is nothing to draw on.
    f_.add("SAYTEXT", [](Evaluator&, Args) { return Value(); });
    f_.add("GETSYSFONT", [vars](Evaluator&, Args) { return Value(GETSYSFONT(*vars)); });
    f_.add("CHKFONT", [vars](Evaluator&, Args) {
      CHKFONT(*vars);
      return Value();
    });
    f_.add("SAVEINI", [vars](Evaluator&, Args) {
      SAVEINI(*vars);
      return Value();
    });
    // The labels were cut to one language at start-up; cutting them again
    // would lose them, so a later call leaves them as they are.
    f_.add("LANGSEL", [](Evaluator&, Args) { return Value(); });
    f_.add("PASSWC", [](Evaluator& ev, Args a) -> Value { outsideScreen(ev, "PASSWC", a, "when the program starts"); });
    f_.add("USERCHK", [](Evaluator& ev, Args a) -> Value { outsideScreen(ev, "USERCHK", a, "in the login dialog"); });
    auto notes = s_.notes;
    f_.add("WELMESS", [notes](Evaluator& ev, Args) {
      if (notes) ev.withOwnBudget([&] { notes(); });
      return Value::logical(false);
    });
    auto finish = s_.finish;
    f_.add("FINISH", [finish](Evaluator& ev, Args) {
      bool leave = false;
      if (finish) ev.withOwnBudget([&] { leave = finish(); });
      return Value::logical(leave);
    });
  }

  void errors() {
    ErrorHandler* h = &s_.errors;
    Runtime* rt = &s_.rt;
    // Installed before the program's main function; a later call changes nothing.
    f_.add("ERRORSYS", [](Evaluator&, Args) { return Value(); });
    f_.add("ERRORLINK", [](Evaluator&, Args) { return Value(); });
    f_.add("FW_GT", [](Evaluator&, Args) { return Value(); });
    // Only the log writing installs it; called elsewhere it has nothing to abandon.
    f_.add("DOBREAK", [](Evaluator&, Args) { return Value(); });
    f_.add("ERRORMESSAGE", [](Evaluator& ev, Args a) {
      const FaultRecord* r = faultOf(arg(a, 0));
      if (!r) ev.argError("ERRORMESSAGE", a);
      return Value(ERRORMESSAGE(*r));
    });
    f_.add("ERRORDIALOG", [h](Evaluator& ev, Args a) {
      const FaultRecord* r = faultOf(arg(a, 0));
      if (!r) ev.argError("ERRORDIALOG", a);
      const FaultRecord copy = *r;
      FaultAnswer answer = FaultAnswer::Default;
      ev.withOwnBudget([&] { answer = h->handle(copy); });
      return Value::logical(answer == FaultAnswer::Retry);
    });
    f_.add("SETERRORPATH", [h, rt](Evaluator& ev, Args a) {
      std::vector<FaultArg> args;
      if (a.size() == 1 && a[0].isChar()) {
        ev.refuseInTemplate("SETERRORPATH", a);
        // The log stays in the current folder or in the installation's folders.
        const std::string& folder = a[0].str();
        if (!folder.empty() && folder != ".\\" && folder != "./" &&
            !confinePath(folder, installationFolders(rt->vars())))
          ev.confinedPath(folder, "SETERRORPATH", a);
        args.push_back(faultArgOf(a[0]));
      }
      return Value(h->SETERRORPATH(args));
    });
    f_.add("SETERRORFILENAME", [h](Evaluator& ev, Args a) {
      std::vector<FaultArg> args;
      if (a.size() == 1 && a[0].isChar()) {
        ev.refuseInTemplate("SETERRORFILENAME", a);
        if (!isSafeName(a[0].str())) {
          FaultRecord f = ev.baseFault(gencode::Arg, basecode::PathRefused, "Not a plain file name: " + a[0].str(),
                                       "SETERRORFILENAME", a);
          f.fileName = a[0].str();
          f.canRetry = false;
          ev.raise(std::move(f));
          return Value();
        }
        args.push_back(faultArgOf(a[0]));
      }
      return Value(h->SETERRORFILENAME(args));
    });
    auto current = std::make_shared<Value>();  // the action a formula set, as it gave it
    f_.add("SETPOSTERRORACTION", [h, rt, current](Evaluator& ev, Args a) {
      Value previous = *current;
      if (a.size() == 1 && a[0].isBlock()) {
        ev.refuseInTemplate("SETPOSTERRORACTION", a);
        *current = a[0];
        Value block = a[0];
        h->SETPOSTERRORACTION([rt, block](const std::string& path, const FaultRecord& fault) {
          const Value args[] = {Value(path), Value(ObjectPtr(std::make_shared<FaultObject>(fault)))};
          rt->eval().call(block, args);
        });
      }
      return previous;
    });
    f_.add("GETCPU", [](Evaluator&, Args) { return Value(linuxMachineInfo("").cpuName); });
  }

  // Steps of screens that work only inside them.
  void steps() {
    for (const char* n : {"TRDISP", "BRWUPDATE", "TREDIT", "DTADD", "TRSAVE", "PCANCEL", "PROCMOVE", "PDELETE",
                          "DDELETE", "READW"}) {
      std::string name = n;
      fallback(name, [name](Evaluator& ev, Args a) -> Value { outsideScreen(ev, name, a, "in the weighing screen"); });
    }
    for (const char* n : {"COPEN", "RCOMM", "DISPLAYW"}) {
      std::string name = n;
      fallback(name, [name](Evaluator& ev, Args a) -> Value { outsideScreen(ev, name, a, "in the weight dialog"); });
    }
    for (const char* n : {"REPCREA", "REPSTART", "REPMAKE", "DATACHECK", "REPSELECT"}) {
      std::string name = n;
      fallback(name, [name](Evaluator& ev, Args a) -> Value { outsideScreen(ev, name, a, "in the report command"); });
    }
    for (const char* n : {"FGINDEX2", "FINDEX", "BACKLOOP", "DELLOOP", "RESTLOOP"}) {
      std::string name = n;
      fallback(name, [name](Evaluator& ev, Args a) -> Value {
        outsideScreen(ev, name, a, "in its data maintenance dialog");
      });
    }
  }

  // Puts `check` in front of a registered function; a refusal gives .F.
  void guard(const std::string& name, std::function<bool(Evaluator&, Args)> check) {
    const FunctionEntry* e = f_.find(name);
    if (!e || e->name != name) return;
    NativeFunction inner = e->fn;
    f_.add(name, [name, inner, check](Evaluator& ev, Args a) {
      ev.refuseInTemplate(name, a);
      if (!check(ev, a)) return Value::logical(false);
      return ev.withOwnBudget([&] { return inner(ev, a); });
    });
  }

  void guards() {
    Runtime* rt = &s_.rt;
    const PermissionCheck* perms = &s_.permissions;
    for (const GuardedFunction& g : guardedFunctions()) {
      const std::string name = g.name;
      const int level = g.level;
      if (g.position > 0) {
        const int position = g.position;
        guard(name, [perms, position, level](Evaluator&, Args) { return perms->AUTHCHK(position, level); });
        continue;
      }
      if (name == "POPCODE") {
        guard(name, [perms, level](Evaluator& ev, Args a) {
          const int table = wholeArg(a, 1);
          if (!codes::codeTable(table)) ev.argError("POPCODE", a, "No code table of that number");
          return perms->AUTHCHK(2 + table, level);
        });
        continue;
      }
      // The editors and the deletion act on the table of the current work
      // area: it must be the code table the check is made for.
      guard(name, [rt, perms, name, level](Evaluator& ev, Args a) {
        const int current = currentCodeTable(*rt);
        int table = current;
        int needed = level;
        if (name == "CEDIT") table = wholeArg(a, 2);
        if (name.size() == 7 && name.starts_with("CEDIT0")) table = name[6] - '0';
        if (name != "CDELETE" && arg(a, 1).isLogical() && arg(a, 1).log()) needed = 3;  // Append
        if (table == 0 || table != current)
          ev.argError(name, a, name + " acts on an open code table of that number only");
        return perms->AUTHCHK(2 + table, needed);
      });
    }
    // Functions that open screens, write tables or send to devices, which no
    // template may call (the guarded ones above are refused there too).
    for (const char* n : {"CHKFONT", "WELMESS", "FINISH", "ERRORDIALOG", "PROPRN", "BARPRN", "CSELECT"}) {
      const std::string name = n;
      const FunctionEntry* e = f_.find(name);
      if (!e || e->name != name) continue;
      NativeFunction inner = e->fn;
      f_.add(name, [name, inner](Evaluator& ev, Args a) {
        ev.refuseInTemplate(name, a);
        return inner(ev, a);
      });
    }
  }

  const AppFunctionServices& s_;
  FunctionRegistry& f_;
};

}  // namespace

const std::vector<GuardedFunction>& guardedFunctions() {
  static const std::vector<GuardedFunction> list = {
      {"TRPROC", 1, 1},    {"REPORT", 2, 1},    {"REPSELECT", 2, 1}, {"POPCODE", 0, 1},   {"CEDIT", 0, 4},
      {"CEDIT01", 0, 4},   {"CEDIT02", 0, 4},   {"CEDIT03", 0, 4},   {"CEDIT04", 0, 4},   {"CEDIT05", 0, 4},
      {"CEDIT06", 0, 4},   {"CDELETE", 0, 5},   {"PASSUSER", 7, 6},  {"TRUSTEE", 7, 6},   {"FGINDEX", 9, 6},
      {"DPROTECT", 9, 6},  {"FGBACKUP", 10, 6}, {"FGDELETE", 11, 6}, {"FGRESTORE", 12, 6}, {"VARSET", 13, 6},
      {"SAVEINI", 13, 6},  {"DTSET", 13, 6},    {"DTSET2", 13, 6},   {"FONTSEL", 14, 6},
  };
  return list;
}

void registerApplicationFunctions(const AppFunctionServices& s) { Registrar(s).run(); }

}  // namespace wb::app
