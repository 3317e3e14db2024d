// The weighing screen's life (its variables and tables), its state for the
// view, the weight dialog's results and the program's entry points.
#include "weighing/weighing_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/dbf/paths.h"
#include "data/expr/format.h"
#include "data/numtext.h"
#include "weighing/ticket_tables.h"

namespace wb::weighing {

namespace {

// Opened from the CDRV1 folder, each with its own name as alias and the "code" key.
constexpr const char* kCodeTables[] = {"Cartype", "Company", "Product", "Subcon", "Userlist"};

// Declared by open and released by close, besides the screen variables declared and released by
// the helpers.
const std::array<const char*, 8> kOwnVariables = {"CTRUSLEVEL", "CSTEP", "CPOS",      "CDPOS",
                                                  "CITEM",      "LWEI",  "CSTATNAME", "CRECP"};

std::string blanks(std::size_t n) { return std::string(n, ' '); }

}  // namespace

// ---------------------------------------------------------------- screen

WeighingScreen::WeighingScreen(ScreenServices services, int level)
    : rt_(services.rt), services_(services), level_(level), calc_(services.rt), writes_(services.rt) {}

// Only a screen that declared variables or opened tables is closed, so one built but never opened
// leaves the runtime as it was.
WeighingScreen::~WeighingScreen() {
  if (declared_ || open_) close();
}

const std::array<const char*, 8>& WeighingScreen::ownVariables() { return kOwnVariables; }

void WeighingScreen::attach(ScreenView* view) {
  view_ = view;
  calc_.setView(view);
}

std::string WeighingScreen::title() const {
  return label("MMENU_PROCESS", "Weighing Process") + " : " + rt_.vars().text("CHLINE");
}

bool WeighingScreen::open() {
  MemVars& v = rt_.vars();
  // Each variable is declared fresh with its starting value: CPOS and CDPOS at -1, the two text
  // lines as 200 blanks.
  v.declarePublic("CTRUSLEVEL", Value::number(level_));
  v.declarePublic("CSTEP", Value::number(0));
  v.declarePublic("CPOS", Value::number(-1));
  v.declarePublic("CDPOS", Value::number(-1));
  v.declarePublic("CITEM", Value::number(0));
  v.declarePublic("LWEI", Value::logical(false));
  v.declarePublic("CSTATNAME", Value(blanks(200)));
  v.declarePublic("CRECP", Value(blanks(200)));
  declareScreenVariables(v);
  declared_ = true;
  dbf::Workspace& ws = rt_.tables();
  // All tables are closed first, so the screen's aliases are the only open areas.
  ws.closeAll();
  ws.select(1);

  bool ok = true;
  const std::string tableFolder = v.text("CDRV1");
  // The data tables come from CDRV2, or from the table folder when CDRV2 is not set.
  const std::string dataFolder = v.text("CDRV2", tableFolder);
  for (const char* t : kCodeTables)
    ok = rt_.access().OPEN(tableFolder, t, "code", false, t, t) && ok;
  ok = rt_.access().OPEN(dataFolder, kDetailTable, kDetailKeyText, false, kDetailTable, kDetailTable) && ok;
  ok = rt_.access().OPEN(dataFolder, kWDataTable, kWDataKeyText, false, kWDataTable, kWDataTable) && ok;
  // On failure the tables are cleared again but declared_ stays true, so the later close still
  // releases the variables.
  if (!ok) {
    ws.closeAll();
    ws.select(1);
    return false;
  }

  dbf::Area& w = wdata();
  dbf::Area& d = detail();
  // Relations are cleared before being set, so a reopened area does not keep ones from an earlier
  // run.
  d.orders().clearRelations();
  d.orders().relate("Product", rt_.compileKey("product"), "product");
  w.orders().clearRelations();
  w.orders().relate("Cartype", rt_.compileKey("cartype"), "cartype");
  w.orders().relate("Company", rt_.compileKey("company"), "company");
  w.orders().relate("Subcon", rt_.compileKey("subcon"), "subcon");
  // An operation on stored tickets that a station left part-way is put back
  // before anything is shown (a failure there has been told by the engine,
  // and the next operation tries again).
  (void)writes_.finishLeftover();
  // The screen starts on the last WData row.
  select(w);
  w.goBottom();

  // The line list over Detail, scoped to the shown ticket.
  auto col = [this](const char* h, const char* e, std::function<std::string()> text) {
    return kit::TableColumn{label(h, e), "", std::move(text)};
  };
  // Weights are shown to three decimals through the FMWEIGHT picture, "999,999,999" when it is not
  // set.
  auto weight = [this](double x) {
    return transform(Value::number(x, 3), rt_.vars().text("FMWEIGHT", "999,999,999"));
  };
  std::vector<kit::TableColumn> columns = {
      col("MPROC_ITEM", "Item",
          [this] {
            // Shows the last four characters of INDENT, e.g. "00120003" gives "0003"; a shorter
            // value is shown whole.
            const std::string indent = fieldText(detail(), "INDENT");
            return indent.size() >= 4 ? indent.substr(indent.size() - 4) : indent;
          }),
      col("MPROC_PRODUCT", "Product",
          [this] {
            // Another area may have moved Product since Detail last moved, so the relation is made
            // to seek again before the name is read.
            syncRelations(detail());
            dbf::Area* p = areaOf("Product");
            return p ? fieldText(*p, "NAME") : std::string();
          }),
      col("MPROC_REMARK3", "Remark", [this] { return fieldText(detail(), "REMARK3"); }),
      col("MPROC_GROSS", "Gross", [this, weight] { return weight(fieldNum(detail(), "GROSS")); }),
      col("MPROC_TARE", "Tare", [this, weight] { return weight(fieldNum(detail(), "TARE")); }),
      col("MPROC_NET", "Net Weight",
          [this, weight] { return weight(fieldNum(detail(), "GROSS") - fieldNum(detail(), "TARE")); }),
  };
  // Each layer wraps the one built before it: rows keyed by INDENT, a scope over them, a model of
  // 8 rows, and a browse; close releases them in reverse order.
  lineRows_ = std::make_unique<kit::TableRows>(ws, kDetailAlias, std::move(columns),
                                               [this] { return fieldText(detail(), "INDENT"); });
  lineScope_ = std::make_unique<kit::ScopedRowSource>(*lineRows_);
  lineModel_ = std::make_unique<kit::BrowseModel>(*lineScope_, 8);
  lineBrowse_ = std::make_unique<kit::ModelBrowse>(*lineModel_);
  // WData is selected again so it is the current area when open returns.
  select(w);
  open_ = true;
  return true;
}

void WeighingScreen::close() {
  // The browse layers go first, newest first, since each refers to the one before it and all read
  // the tables closed below.
  lineBrowse_.reset();
  lineModel_.reset();
  lineScope_.reset();
  lineRows_.reset();
  dbf::Workspace& ws = rt_.tables();
  // Tables are unlocked and closed only if open succeeded, and variables released only if they
  // were declared.
  if (open_) {
    ws.unlockAll();
    ws.closeAll();
    ws.select(1);
  }
  open_ = false;
  if (declared_) {
    releaseScreenVariables(rt_.vars());
    for (const char* name : kOwnVariables) rt_.vars().release(name);
  }
  declared_ = false;
}

// ---------------------------------------------------------------- helpers

dbf::Area& WeighingScreen::wdata() { return *rt_.tables().area(kWDataAlias); }
dbf::Area& WeighingScreen::detail() { return *rt_.tables().area(kDetailAlias); }
dbf::Area* WeighingScreen::areaOf(const char* alias) { return rt_.tables().area(alias); }
void WeighingScreen::select(dbf::Area& a) { rt_.tables().select(a.number()); }

// An absent field reads as empty text; fieldNum likewise gives 0.
std::string WeighingScreen::fieldText(dbf::Area& a, const char* field) {
  const int f = a.fieldIndex(field);
  return f >= 0 ? a.getChar(f) : std::string();
}

double WeighingScreen::fieldNum(dbf::Area& a, const char* field) {
  const int f = a.fieldIndex(field);
  return f >= 0 ? a.getNum(f) : 0.0;
}

// Another area's move (the picker, the line list) may have moved a related
// code table: staying on the same row makes the relations seek again.
void WeighingScreen::syncRelations(dbf::Area& parent) {
  // Going to the current record again re-runs the relation seeks without moving the parent.
  const long rec = parent.recNo();
  parent.goTo(rec);
}

void WeighingScreen::scopeLines(const std::string& key) {
  select(detail());
  // Same lower and upper bound, so only Detail rows whose key equals key are listed.
  lineScope_->setScope(key, key);
  scopeKey_ = key;
  scoped_ = true;
}

std::string WeighingScreen::num(const char* variable) const { return rt_.vars().text(variable); }

EditStep WeighingScreen::step() const {
  // CSTEP is truncated to a whole number before it is taken as a step.
  return static_cast<EditStep>(static_cast<int>(rt_.vars().number("CSTEP")));
}
bool WeighingScreen::weightRead() const { return rt_.vars().logical("LWEI"); }
std::string WeighingScreen::statusText() const { return rt_.vars().text("CSTATNAME"); }
std::string WeighingScreen::recordText() const { return rt_.vars().text("CRECP"); }

bool WeighingScreen::fieldEnabled(std::string_view variable) const {
  // A variable outside the ticket fields has slot -1 and reads as disabled; fieldHighlighted
  // follows the same rule.
  const int i = ticketFieldSlot(variable);
  return i >= 0 && fieldOn_[static_cast<std::size_t>(i)];
}

bool WeighingScreen::fieldHighlighted(std::string_view variable) const {
  const int i = ticketFieldSlot(variable);
  return i >= 0 && fieldGreen_[static_cast<std::size_t>(i)];
}

void WeighingScreen::setButton(int b, bool on) {
  // Every button change redraws the whole view.
  buttons_[static_cast<std::size_t>(b)] = on;
  changed();
}

void WeighingScreen::changed() {
  if (view_) view_->refreshAll();
}

void WeighingScreen::refresh(const char* variable) {
  if (view_) view_->refresh(variable);
}

void WeighingScreen::setText(std::string_view variable, std::string_view text) {
  // Fields marked upper-case are stored upper-cased; others are stored as typed.
  rt_.vars().set(variable, Value(upperCaseEntry(variable) ? upperAscii(std::string(text)) : std::string(text)));
}

std::string WeighingScreen::textOf(std::string_view variable) const { return rt_.vars().text(variable); }

std::string WeighingScreen::numberPicture(std::string_view variable) const {
  // A field with its own picture setting uses it, with the field's default; all others use
  // FMWEIGHT.
  const TicketField* f = ticketField(variable);
  if (f && f->pictureSetting) return rt_.vars().text(f->pictureSetting, f->pictureDefault);
  return rt_.vars().text("FMWEIGHT", "999,999,999");
}

std::string WeighingScreen::numberText(std::string_view variable) const {
  return transform(Value::number(rt_.vars().number(variable), 3), numberPicture(variable));
}

bool WeighingScreen::typedNumberEntry(std::string_view variable) {
  const TicketField* f = ticketField(variable);
  return f && f->entry == FieldEntry::Number;
}

const dbf::FieldDef* WeighingScreen::storedField(std::string_view variable) {
  const TicketField* t = ticketField(variable);
  // No definition for an unknown variable, a field never saved, a table not open or a field
  // missing from it.
  if (!t || t->save == FieldSave::Never) return nullptr;
  dbf::Area* a = areaOf(t->table);
  const int f = a ? a->fieldIndex(t->field) : -1;
  return f >= 0 ? &a->fields()[static_cast<std::size_t>(f)] : nullptr;
}

kit::NumberLimits WeighingScreen::storedNumberLimits(std::string_view variable) {
  kit::NumberLimits limits;
  if (!typedNumberEntry(variable)) return limits;
  if (const dbf::FieldDef* def = storedField(variable)) {
    limits.decimals = def->decimals;
    // Integer digits are the width less the decimals and their point: width 10 with 2 decimals
    // gives 7, width 5 with none gives 5, width 2 with 2 decimals gives max(1, -1) = 1.
    limits.integers = std::max(1, def->width - (def->decimals > 0 ? def->decimals + 1 : 0));
  }
  return limits;
}

std::string WeighingScreen::dateText() const {
  const Value* d = rt_.vars().find("CDATE");
  // A CDATE that is missing or not a date is shown as an empty Date in the evaluator's date
  // format.
  return dtoc(d && d->isDate() ? d->date() : Date{}, rt_.eval().dateFormat());
}

bool WeighingScreen::upperCaseEntry(std::string_view variable) {
  const TicketField* f = ticketField(variable);
  return f && f->upper;
}

int WeighingScreen::entryWidth(std::string_view variable) {
  const TicketField* t = ticketField(variable);
  // Only text entries get a width, the stored field's; 0 for the rest.
  if (!t || t->entry != FieldEntry::Text) return 0;
  const dbf::FieldDef* def = storedField(variable);
  return def ? def->width : 0;
}

std::string WeighingScreen::bitmapPath(const char* file) const {
  // The file is looked up in the library folder under CDRV1, then passed through resolvePath.
  return resolvePath(rt_.vars().text("CDRV1") + "library\\" + file);
}

void WeighingScreen::setNumber(std::string_view variable, double value) {
  rt_.vars().set(variable, Value::number(value, 3));
}

// ---------------------------------------------------------------- weights

double WeighingScreen::CDGROSS() const { return rt_.vars().number("CDGROSS"); }
double WeighingScreen::CDTARE() const { return rt_.vars().number("CDTARE"); }

void WeighingScreen::storeGross(double gross, double net) {
  // Gross and net are set together and both redrawn, so the shown net never lags the gross;
  // storeTare does the same for tare.
  rt_.vars().set("CDGROSS", Value::number(gross, 3));
  rt_.vars().set("CDNET", Value::number(net, 3));
  refresh("CDGROSS");
  refresh("CDNET");
}

void WeighingScreen::storeTare(double tare, double net) {
  rt_.vars().set("CDTARE", Value::number(tare, 3));
  rt_.vars().set("CDNET", Value::number(net, 3));
  refresh("CDTARE");
  refresh("CDNET");
}

void WeighingScreen::focusTare() {
  if (view_) view_->focusField("CDTARE");
}

void WeighingScreen::focusSave() {
  // The save button is focused through the same call as a field, by its name "OBTN_09".
  if (view_) view_->focusField("OBTN_09");
}

void WeighingScreen::setWeightRead() { rt_.vars().set("LWEI", Value::logical(true)); }

// ---------------------------------------------------------------- entry points

void TRPROC(ScreenServices services, ScreenUi& ui, int nLevel, WeighingScreen** active) {
  WeighingScreen screen(services, nLevel);
  screen.ui = &ui;
  // A TRPROC run from inside another screen's step saves the outer screen; Shown puts it back in
  // the slot on any exit.
  WeighingScreen* outer = active ? *active : nullptr;
  struct Shown {
    WeighingScreen** slot;
    WeighingScreen* outer;
    ~Shown() {
      if (slot) *slot = outer;
    }
  } shown{active, outer};
  if (active) *active = &screen;
  if (screen.open()) {
    screen.TRDISP();
    ui.runScreen(screen);
    // The view is detached once the dialog returns, so nothing is sent to a closed dialog; close
    // runs even when open failed.
    screen.attach(nullptr);
  }
  screen.close();
}

bool DPROTECT(Runtime& rt, double nByte) {
  // Only finite values from 0 to 255 are written, truncated, e.g. 3.7 writes 3. The byte goes at
  // the start of wdata.dbf in CDRV2, or CDRV1 when CDRV2 is not set. The result is false when the
  // open, the write or the close fails.
  if (!std::isfinite(nByte) || nByte < 0 || nByte > 255) return false;
  const std::string path = resolvePath(rt.vars().text("CDRV2", rt.vars().text("CDRV1")) + "wdata.dbf");
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  const unsigned char byte = static_cast<unsigned char>(nByte);
  bool ok = std::fwrite(&byte, 1, 1, f) == 1;
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

void registerScreenFunctions(Runtime& rt) {
  Runtime* r = &rt;
  rt.functions().add("DPROTECT", [r](Evaluator&, Args a) {
    // A missing or non-number argument becomes -1, which DPROTECT turns down as false.
    const double n = !a.empty() && a[0].isNum() ? a[0].n() : -1;
    return Value::logical(DPROTECT(*r, n));
  });
}

}  // namespace wb::weighing
