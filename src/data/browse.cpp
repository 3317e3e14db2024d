/*
 * Implements the browse helpers over the current work area and registers them as expression
 * functions. BROWADJ and SACTION compile the caller's expression text once per call and evaluate
 * it on each row they visit. They return to the remembered record unless a search found a row,
 * then let the browse redraw. The registered wrappers take the browse from a TBROWSE handle in the
 * first argument. Missing or mistyped later arguments read as empty text, false or action 0.
 */
#include "data/browse.h"

#include <optional>

#include "data/runtime.h"

namespace wb {

unsigned long SELCOLOR(bool deleted) { return deleted ? kDeletedTextColor : 0; }
// 255 is pure red and 16777215 (0xFFFFFF) is white.
unsigned long SELCOLOR2(bool deleted) { return deleted ? 255 : 16777215; }

std::string upperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Only spaces count as blanks: "  AB " gives "AB", and an empty or all-space text gives "".
std::string trimBlanks(const std::string& text) {
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  std::size_t e = text.find_last_not_of(' ');
  return text.substr(b, e - b + 1);
}

namespace {

// The text value of a compiled expression on the current row; "" when it
// fails or gives something other than text.
std::string textOf(Runtime& rt, const std::optional<Expression>& e) {
  // An expression that did not compile reads as "".
  if (!e) return {};
  EvalResult r = rt.eval().run(*e);
  return r.ok && r.value.isChar() ? r.value.str() : std::string();
}

}  // namespace

// Counts the current row and each row before it while the key value starts with key, up to the
// visible rows or the start of file. For example, with 5 visible rows and only the current row and
// the two before it matching, count is 3 and the row shows third. A closed table or an expression
// that does not compile leaves count 0.
void BROWADJ(Runtime& rt, BrowseTarget& browse, const std::string& keyText, const std::string& key) {
  dbf::Area& a = rt.tables().current();
  int count = 0;
  if (a.isOpen()) {
    const long remembered = a.recNo();
    std::optional<Expression> e = rt.eval().compile(keyText);
    const int rows = browse.visibleRows();
    // The first skip back clears a stale beginning-of-file flag.
    bool atBeginning = a.eof() && a.recCount() == 0;
    while (!atBeginning && e && count < rows && textOf(rt, e).starts_with(key)) {
      ++count;
      a.skip(-1);
      atBeginning = a.bof();
    }
    // The walk moved the record pointer, so the remembered record is restored before the browse is
    // placed.
    a.goTo(remembered);
  }
  browse.setRowPosition(count);
  browse.refresh();
  browse.processEvents();
}

// Action 3 starts one row past the current record, so the current row is never matched. For
// example, text " ab " seeks "AB" and matches a value "Crab". With no match up to end of file, the
// remembered record returns and a not-found message is shown. Any other action, or 3 on a closed
// table, only refreshes and focuses.
bool SACTION(Runtime& rt, BrowseTarget& browse, int action, const std::string& text, const std::string& searchText) {
  dbf::Area& a = rt.tables().current();
  if (action == 1) {
    browse.goTop();
  } else if (action == 2) {
    browse.goBottom();
  } else if (action == 3 && a.isOpen()) {
    const long remembered = a.recNo();
    const std::string sought = upperAscii(trimBlanks(text));
    std::optional<Expression> e = rt.eval().compile(searchText);
    bool found = false;
    while (!a.eof()) {
      a.skip(1);
      if (a.eof()) break;
      // An empty sought text is never contained in anything.
      if (!sought.empty() && upperAscii(textOf(rt, e)).find(sought) != std::string::npos) {
        found = true;
        break;
      }
    }
    if (!found) {
      a.goTo(remembered);
      rt.messages().info(rt.labels().label("MMESS_NOTFOUND", "File Not Found"), "DATA SEARCHING ...");
    }
  }
  browse.refresh();
  browse.focus();
  return true;
}

namespace {

// Yields the handle's target. A non-handle, or a handle that was detached, goes to argError.
BrowseTarget* browseArg(Evaluator& ev, Args args, std::string_view op) {
  if (!args.empty() && args[0].isObject()) {
    if (auto* h = dynamic_cast<BrowseHandle*>(args[0].object().get()); h && h->target()) return h->target();
  }
  ev.argError(op, args);
}

// A missing or non-text argument reads as "".
std::string textArg(Args args, std::size_t i) {
  return i < args.size() && args[i].isChar() ? args[i].str() : std::string();
}

// True only for a logical .T.; anything else, including a missing argument, is false.
bool logicalArg(Args args, std::size_t i) { return i < args.size() && args[i].isLogical() && args[i].log(); }

}  // namespace

void registerBrowseFunctions(Runtime& rt) {
  FunctionRegistry& f = rt.functions();
  f.add("SELCOLOR", [](Evaluator&, Args args) {
    return Value::integer(static_cast<long long>(SELCOLOR(logicalArg(args, 0))));
  });
  f.add("SELCOLOR2", [](Evaluator&, Args args) {
    return Value::integer(static_cast<long long>(SELCOLOR2(logicalArg(args, 0))));
  });
  f.add("BROWADJ", [&rt](Evaluator& ev, Args args) {
    BrowseTarget* b = browseArg(ev, args, "BROWADJ");
    BROWADJ(rt, *b, textArg(args, 1), textArg(args, 2));
    return Value();
  });
  f.add("SACTION", [&rt](Evaluator& ev, Args args) {
    BrowseTarget* b = browseArg(ev, args, "SACTION");
    // A non-numeric action is 0, which only refreshes. A fraction is truncated, so 1.9 goes to the
    // top.
    int action = args.size() > 1 && args[1].isNum() ? static_cast<int>(args[1].n()) : 0;
    return Value::logical(SACTION(rt, *b, action, textArg(args, 2), textArg(args, 3)));
  });
}

}  // namespace wb
