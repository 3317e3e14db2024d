// The table functions of expressions: the read-only view of the open
// tables through the evaluator's data source (the current work area, its
// fields, position, seeks and aliases). Without a data source they answer
// as at end of file; writes are for the layers above.
#include "data/expr/builtin_args.h"

namespace wb::builtin {

// Registers the work-area built-ins, each fetching the data source through data(ev) and acting on
// its current area. Without a data source they give neutral answers: EOF and BOF are true, FOUND
// and DELETED are false, counts and RECNO are zero, names are empty, and moves do nothing. Field
// positions are 1-based here and become the 0-based indexes the data source takes. Locking and
// FIELDPUT call refuseInTemplate before touching the data source.
void addTableFunctions(FunctionRegistry& r) {
  // ---- Tables (current work area) ----
  r.add("EOF", [](Evaluator& ev, Args) { auto* d = data(ev); return logical(!d || d->eof(d->currentArea())); });
  r.add("BOF", [](Evaluator& ev, Args) { auto* d = data(ev); return logical(!d || d->bof(d->currentArea())); });
  r.add("FOUND", [](Evaluator& ev, Args) { auto* d = data(ev); return logical(d && d->found(d->currentArea())); });
  r.add("DELETED", [](Evaluator& ev, Args) { auto* d = data(ev); return logical(d && d->deleted(d->currentArea())); });
  r.add("RECNO", [](Evaluator& ev, Args) { auto* d = data(ev); return integer(d ? d->recNo(d->currentArea()) : 0); });
  // RECCOUNT and LASTREC are registered with the same body.
  for (const char* name : {"RECCOUNT", "LASTREC"})
    r.add(name, [](Evaluator& ev, Args) { auto* d = data(ev); return integer(d ? d->recCount(d->currentArea()) : 0); });
  r.add("FCOUNT", [](Evaluator& ev, Args) { auto* d = data(ev); return integer(d ? d->fieldCount(d->currentArea()) : 0); });
  for (const char* name : {"FIELDNAME", "FIELD"})
    r.add(name, [](Evaluator& ev, Args a) {
      auto* d = data(ev);
      // A non-numeric argument is read as 0 through numberOr, so it yields "" rather than a fault.
      // FIELDNAME(1) reads index 0, and positions past fieldCount also give "".
      const long long i = whole(arg(a, 0).numberOr(0));
      if (!d || i < 1 || i > d->fieldCount(d->currentArea())) return Value("");
      return Value(d->fieldName(d->currentArea(), static_cast<int>(i - 1)));
    });
  r.add("FIELDPOS", [](Evaluator& ev, Args a) {
    auto* d = data(ev);
    const std::string& name = text(ev, "FIELDPOS", a, 0);
    // Trailing blanks are trimmed so padded names still match. The +1 turns the source's 0-based
    // index into the 1-based position.
    return integer(d ? d->fieldIndex(d->currentArea(), trimRight(name)) + 1 : 0);
  });
  r.add("FIELDGET", [](Evaluator& ev, Args a) {
    auto* d = data(ev);
    const long long i = whole(num(ev, "FIELDGET", a, 0));
    // An out-of-range position or a failed getField gives an empty Value, not a fault.
    if (!d || i < 1 || i > d->fieldCount(d->currentArea())) return Value();
    FieldValue f;
    if (!d->getField(d->currentArea(), static_cast<int>(i - 1), f)) return Value();
    return valueOfField(f);
  });
  r.add("FIELDPUT", [](Evaluator& ev, Args a) {
    ev.refuseInTemplate("FIELDPUT", a);
    auto* d = data(ev);
    const long long i = whole(num(ev, "FIELDPUT", a, 0));
    if (!d || i < 1 || i > d->fieldCount(d->currentArea())) return Value();
    // On success the written value itself is returned; a bad position or a failed putField gives
    // an empty Value.
    if (!d->putField(d->currentArea(), static_cast<int>(i - 1), fieldOfValue(arg(a, 1)))) return Value();
    return arg(a, 1);
  });
  for (const char* name : {"RLOCK", "LOCK"})
    r.add(name, [name](Evaluator& ev, Args a) {
      ev.refuseInTemplate(name, a);
      auto* d = data(ev);
      return logical(d && d->rlock(d->currentArea()));
    });
  r.add("FLOCK", [](Evaluator& ev, Args a) {
    ev.refuseInTemplate("FLOCK", a);
    auto* d = data(ev);
    return logical(d && d->flock(d->currentArea()));
  });
  r.add("DBUNLOCK", [](Evaluator& ev, Args) {
    if (auto* d = data(ev)) d->unlock(d->currentArea());
    return Value();
  });
  r.add("SELECT", [](Evaluator& ev, Args a) {
    DataSource* d = ev.data();
    if (!d) return integer(0);
    // A text argument is looked up as a trimmed alias. Any other argument, or none, returns the
    // current area number.
    if (arg(a, 0).isChar()) return integer(d->areaOf(trimRight(a[0].str())));
    return integer(d->currentArea());
  });
  r.add("ALIAS", [](Evaluator& ev, Args a) {
    DataSource* d = ev.data();
    if (!d) return Value("");
    // The area is clamped to 0..65535 and defaults to the current one. Area 0 gives an empty text
    // without calling aliasOf.
    const int area = given(a, 0) ? static_cast<int>(std::clamp(whole(num(ev, "ALIAS", a, 0)), 0LL, 65535LL)) : d->currentArea();
    return Value(area > 0 ? d->aliasOf(area) : std::string());
  });
  r.add("DBSELECTAREA", [](Evaluator& ev, Args a) {
    DataSource* d = ev.data();
    if (!d) return Value();
    int area = 0;
    // Accepts an alias text or an area number. Any other type leaves the area at 0, and every area
    // of 0 or below raises "Alias does not exist" before select is reached.
    if (arg(a, 0).isChar()) area = d->areaOf(trimRight(a[0].str()));
    else if (arg(a, 0).isNum()) area = static_cast<int>(std::clamp(whole(a[0].n()), 0LL, 65535LL));
    if (area <= 0) ev.argError("DBSELECTAREA", a, "Alias does not exist");
    d->select(area);
    return Value();
  });
  r.add("DBGOTOP", [](Evaluator& ev, Args) { if (auto* d = data(ev)) d->goTop(d->currentArea()); return Value(); });
  r.add("DBGOBOTTOM", [](Evaluator& ev, Args) { if (auto* d = data(ev)) d->goBottom(d->currentArea()); return Value(); });
  r.add("DBGOTO", [](Evaluator& ev, Args a) {
    const long long n = whole(num(ev, "DBGOTO", a, 0));
    // The record number is clamped to -1..2000000000 to fit the long that goTo takes.
    if (auto* d = data(ev)) d->goTo(d->currentArea(), static_cast<long>(std::clamp(n, -1LL, 2000000000LL)));
    return Value();
  });
  r.add("DBSKIP", [](Evaluator& ev, Args a) {
    // With no argument one record is skipped. Counts are clamped to plus or minus 2000000000.
    const long long n = given(a, 0) ? whole(num(ev, "DBSKIP", a, 0)) : 1;
    if (auto* d = data(ev)) d->skip(d->currentArea(), static_cast<long>(std::clamp(n, -2000000000LL, 2000000000LL)));
    return Value();
  });
  r.add("DBSEEK", [](Evaluator& ev, Args a) {
    auto* d = data(ev);
    if (!d) return logical(false);
    const FieldValue key = fieldOfValue(arg(a, 0));
    // A key that converts to type 'U' raises the argument fault. The second argument, false when
    // absent, is passed on as seek's flag.
    if (key.type == 'U') ev.argError("DBSEEK", a);
    return logical(d->seek(d->currentArea(), key, arg(a, 1).logicalOr(false)));
  });
}

}  // namespace wb::builtin
