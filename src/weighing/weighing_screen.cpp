#include "weighing/weighing_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <tuple>
#include <vector>

#include "data/dbf/paths.h"
#include "data/expr/format.h"
#include "data/failure_notice.h"
#include "data/numtext.h"
#include "weighing/ticket_tables.h"

namespace wb::weighing {

namespace {

constexpr const char* kCodeTables[] = {"Cartype", "Company", "Product", "Subcon", "Userlist"};
constexpr const char* kAddNewText = "Add New record";
constexpr const char* kOutOfRecordText = "Out of record !";
constexpr const char* kDeletedStatus = "[Delete]";
// A deletion or recall that failed without a fault of the engine telling why.
constexpr const char* kNotWrittenText = "Not written! The rows stay as they were shown.";
// A save that failed without a fault of the engine telling why.
constexpr const char* kNotSavedText = "Not saved! The entry stays on the screen: save again when the cause is cured.";

const std::array<const char*, 8> kOwnVariables = {"CTRUSLEVEL", "CSTEP", "CPOS",      "CDPOS",
                                                  "CITEM",      "LWEI",  "CSTATNAME", "CRECP"};

const std::array<const char*, 27> kFields = {
    "CTICKET", "CDATE",   "CTIME",   "CIDCODE",  "CCARTYPE", "CCARNAME", "CCOMPANY",
    "CCOMNAME", "CSUBCON", "CSUBNAME", "CREMARK1", "CREMARK2", "CGROSS",  "CTARE",
    "CNET",    "CADJ_W",  "CQTY",    "CPRICE",   "CAMOUNT",  "CADJ_M",   "CTOTAL",
    "CPRODUCT", "CPRONAME", "CREMARK3", "CDGROSS", "CDTARE",  "CDNET"};

int fieldSlot(std::string_view name) {
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (equalsIgnoringAsciiCase(name, kFields[i])) return static_cast<int>(i);
  return -1;
}

// The 18 fields that the display step disables and paints black on white.
constexpr const char* kColouredFields[] = {"CIDCODE", "CCARTYPE", "CCOMPANY", "CPRODUCT", "CSUBCON", "CREMARK1",
                                           "CREMARK2", "CREMARK3", "CTICKET", "CDATE",   "CTIME",   "CGROSS",
                                           "CTARE",   "CADJ_W",   "CADJ_M",   "CPRICE",  "CDGROSS", "CDTARE"};

std::string blanks(std::size_t n) { return std::string(n, ' '); }

bool sameStored(double a, double b) { return std::llround(a * 1000.0) == std::llround(b * 1000.0); }

std::string trimmed(const std::string& s) { return trimBlanks(s); }

}  // namespace

// ---------------------------------------------------------------- search

TicketSearch::TicketSearch(Runtime& rt) : rt_(rt), searchText(100, ' ') {
  dbf::Workspace& ws = rt_.tables();
  auto col = [&](const char* header, const char* english, std::function<std::string()> text) {
    return kit::TableColumn{rt_.labels().label(header, english), "", std::move(text)};
  };
  auto area = [&ws]() -> dbf::Area& { return *ws.area(kWDataAlias); };
  auto field = [area](const char* name) {
    dbf::Area& a = area();
    const int f = a.fieldIndex(name);
    return f >= 0 ? a.getChar(f) : std::string();
  };
  std::vector<kit::TableColumn> columns = {
      col("MDIAL_TICKET", "Number", [field] { return field("TICKET"); }),
      col("MPROC_DATE", "Date",
          [area] {
            dbf::Area& a = area();
            return dtoc(wb::stod(a.getDate(a.fieldIndex("DATE"))), DateFormat{"dd/mm/yyyy", 1970});
          }),
      col("MPROC_TIME", "Time", [field] { return field("TIME"); }),
      col("MPROC_IDCODE", "ID Code", [field] { return field("IDCODE"); }),
      col("MPROC_WEIGHT", "Weight",
          [area, &rt] {
            dbf::Area& a = area();
            return transform(Value::number(a.getNum(a.fieldIndex("GROSS")), 3), rt.vars().text("FMWEIGHT", "999,999,999"));
          }),
  };
  const long rec = ws.area(kWDataAlias)->recNo();
  list_ = std::make_unique<kit::SearchList>(
      rt_, kWDataAlias, std::move(columns),
      "wdata->ticket+dtoc(wdata->date)+wdata->time+wdata->IDCode+tran(wdata->Gross,fmWeight)",
      [area] { return ticketKeyOf(area()); });
  // The shown ticket is the highlighted row.
  ws.area(kWDataAlias)->goTo(rec);
  list_->model().followSource();
  showCurrentLast();
}

void TicketSearch::showCurrentLast() { list_->model().setRowPosition(list_->model().windowRows()); }

TicketSearch::~TicketSearch() = default;

std::string TicketSearch::title() const {
  return rt_.labels().label("MDIAL_SELECT", "Please Select The Following List!");
}

void TicketSearch::finish() {
  rt_.tables().select(kWDataAlias);
  if (const std::uint32_t rec = list_->current()) rt_.tables().area(kWDataAlias)->goTo(static_cast<long>(rec));
}

// ---------------------------------------------------------------- screen

WeighingScreen::WeighingScreen(ScreenServices services, int level)
    : rt_(services.rt), services_(services), level_(level), calc_(services.rt), writes_(services.rt) {}

WeighingScreen::~WeighingScreen() {
  if (declared_ || open_) close();
}

const std::array<const char*, 8>& WeighingScreen::ownVariables() { return kOwnVariables; }
const std::array<const char*, 27>& WeighingScreen::fields() { return kFields; }

void WeighingScreen::attach(ScreenView* view) {
  view_ = view;
  calc_.setView(view);
}

std::string WeighingScreen::title() const {
  return label("MMENU_PROCESS", "Weighing Process") + " : " + rt_.vars().text("CHLINE");
}

bool WeighingScreen::open() {
  MemVars& v = rt_.vars();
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
  ws.closeAll();
  ws.select(1);

  bool ok = true;
  const std::string tableFolder = v.text("CDRV1");
  const std::string dataFolder = v.text("CDRV2", tableFolder);
  for (const char* t : kCodeTables)
    ok = rt_.access().OPEN(tableFolder, t, "code", false, t, t) && ok;
  ok = rt_.access().OPEN(dataFolder, kDetailTable, kDetailKeyText, false, kDetailTable, kDetailTable) && ok;
  ok = rt_.access().OPEN(dataFolder, kWDataTable, kWDataKeyText, false, kWDataTable, kWDataTable) && ok;
  if (!ok) {
    ws.closeAll();
    ws.select(1);
    return false;
  }

  dbf::Area& w = wdata();
  dbf::Area& d = detail();
  d.clearRelations();
  d.setRelation("Product", rt_.compileKey("product"), "product");
  w.clearRelations();
  w.setRelation("Cartype", rt_.compileKey("cartype"), "cartype");
  w.setRelation("Company", rt_.compileKey("company"), "company");
  w.setRelation("Subcon", rt_.compileKey("subcon"), "subcon");
  select(w);
  w.goBottom();

  // The line list over Detail, scoped to the shown ticket.
  auto col = [this](const char* h, const char* e, std::function<std::string()> text) {
    return kit::TableColumn{label(h, e), "", std::move(text)};
  };
  auto weight = [this](double x) {
    return transform(Value::number(x, 3), rt_.vars().text("FMWEIGHT", "999,999,999"));
  };
  std::vector<kit::TableColumn> columns = {
      col("MPROC_ITEM", "Item",
          [this] {
            const std::string indent = fieldText(detail(), "INDENT");
            return indent.size() >= 4 ? indent.substr(indent.size() - 4) : indent;
          }),
      col("MPROC_PRODUCT", "Product",
          [this] {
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
  lineRows_ = std::make_unique<kit::TableRows>(ws, kDetailAlias, std::move(columns),
                                               [this] { return fieldText(detail(), "INDENT"); });
  lineScope_ = std::make_unique<kit::ScopedRowSource>(*lineRows_);
  lineModel_ = std::make_unique<kit::BrowseModel>(*lineScope_, 8);
  lineBrowse_ = std::make_unique<kit::ModelBrowse>(*lineModel_);
  select(w);
  open_ = true;
  return true;
}

void WeighingScreen::close() {
  lineBrowse_.reset();
  lineModel_.reset();
  lineScope_.reset();
  lineRows_.reset();
  dbf::Workspace& ws = rt_.tables();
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

bool WeighingScreen::lockCurrent(dbf::Area& a) {
  select(a);
  return rt_.access().REC_LOCK(0);  // waits while another station holds it
}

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
  const long rec = parent.recNo();
  parent.goTo(rec);
}

void WeighingScreen::scopeLines(const std::string& key) {
  select(detail());
  lineScope_->setScope(key, key);
  scopeKey_ = key;
  scoped_ = true;
}

std::string WeighingScreen::num(const char* variable) const { return rt_.vars().text(variable); }

int WeighingScreen::step() const { return static_cast<int>(rt_.vars().number("CSTEP")); }
bool WeighingScreen::weightRead() const { return rt_.vars().logical("LWEI"); }
std::string WeighingScreen::statusText() const { return rt_.vars().text("CSTATNAME"); }
std::string WeighingScreen::recordText() const { return rt_.vars().text("CRECP"); }

bool WeighingScreen::fieldEnabled(std::string_view variable) const {
  const int i = fieldSlot(variable);
  return i >= 0 && fieldOn_[static_cast<std::size_t>(i)];
}

bool WeighingScreen::fieldHighlighted(std::string_view variable) const {
  const int i = fieldSlot(variable);
  return i >= 0 && fieldGreen_[static_cast<std::size_t>(i)];
}

void WeighingScreen::setButton(int b, bool on) {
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
  rt_.vars().set(variable, Value(upperCaseEntry(variable) ? upperAscii(std::string(text)) : std::string(text)));
}

std::string WeighingScreen::textOf(std::string_view variable) const { return rt_.vars().text(variable); }

std::string WeighingScreen::numberPicture(std::string_view variable) const {
  static const std::pair<const char*, std::pair<const char*, const char*>> pictures[] = {
      {"CADJ_W", {"FMADJ_W", "999,999,999.999"}}, {"CQTY", {"FMQTY", "999,999,999.999"}},
      {"CPRICE", {"FMPRICE", "999,999,999.99"}},  {"CAMOUNT", {"FMAMOUNT", "999,999,999.99"}},
      {"CADJ_M", {"FMADJ_M", "999,999,999.99"}},  {"CTOTAL", {"FMTOTAL", "999,999,999.99"}},
  };
  for (const auto& [var, setting] : pictures)
    if (equalsIgnoringAsciiCase(variable, var)) return rt_.vars().text(setting.first, setting.second);
  return rt_.vars().text("FMWEIGHT", "999,999,999");
}

std::string WeighingScreen::numberText(std::string_view variable) const {
  return transform(Value::number(rt_.vars().number(variable), 3), numberPicture(variable));
}

bool WeighingScreen::typedNumberEntry(std::string_view variable) {
  for (const char* typed : {"CDTARE", "CADJ_W", "CPRICE", "CADJ_M"})
    if (equalsIgnoringAsciiCase(variable, typed)) return true;
  return false;
}

kit::NumberLimits WeighingScreen::storedNumberLimits(std::string_view variable) {
  static const struct {
    const char* variable;
    const char* alias;
    const char* field;
  } kSaved[] = {{"CDTARE", kDetailAlias, "TARE"},
                {"CADJ_W", kWDataAlias, "ADJ_W"},
                {"CPRICE", kWDataAlias, "PRICE"},
                {"CADJ_M", kWDataAlias, "ADJ_M"}};
  kit::NumberLimits limits;
  for (const auto& s : kSaved) {
    if (!equalsIgnoringAsciiCase(variable, s.variable)) continue;
    dbf::Area* a = areaOf(s.alias);
    const int f = a ? a->fieldIndex(s.field) : -1;
    if (f < 0) break;
    const dbf::FieldDef& def = a->fields()[static_cast<std::size_t>(f)];
    limits.decimals = def.decimals;
    limits.integers = std::max(1, def.width - (def.decimals > 0 ? def.decimals + 1 : 0));
  }
  return limits;
}

std::string WeighingScreen::dateText() const {
  const Value* d = rt_.vars().find("CDATE");
  return dtoc(d && d->isDate() ? d->date() : Date{}, rt_.eval().dateFormat());
}

bool WeighingScreen::upperCaseEntry(std::string_view variable) {
  for (const char* upper : {"CIDCODE", "CCARTYPE", "CCOMPANY", "CSUBCON", "CPRODUCT"})
    if (equalsIgnoringAsciiCase(variable, upper)) return true;
  return false;
}

int WeighingScreen::entryWidth(std::string_view variable) {
  static const struct {
    const char* variable;
    const char* alias;
    const char* field;
  } kSaved[] = {{"CIDCODE", kWDataAlias, "IDCODE"},   {"CCARTYPE", kWDataAlias, "CARTYPE"},
                {"CCOMPANY", kWDataAlias, "COMPANY"}, {"CSUBCON", kWDataAlias, "SUBCON"},
                {"CREMARK1", kWDataAlias, "REMARK1"}, {"CREMARK2", kWDataAlias, "REMARK2"},
                {"CPRODUCT", kDetailAlias, "PRODUCT"}, {"CREMARK3", kDetailAlias, "REMARK3"}};
  for (const auto& s : kSaved) {
    if (!equalsIgnoringAsciiCase(variable, s.variable)) continue;
    dbf::Area* a = areaOf(s.alias);
    const int f = a ? a->fieldIndex(s.field) : -1;
    return f >= 0 ? a->fields()[static_cast<std::size_t>(f)].width : 0;
  }
  return 0;
}

std::string WeighingScreen::bitmapPath(const char* file) const {
  return resolvePath(rt_.vars().text("CDRV1") + "library\\" + file);
}

void WeighingScreen::setNumber(std::string_view variable, double value) {
  rt_.vars().set(variable, Value::number(value, 3));
}

// ---------------------------------------------------------------- display step

void WeighingScreen::loadHeader() {
  dbf::Area& w = wdata();
  syncRelations(w);
  MemVars& v = rt_.vars();
  for (auto [var, field] : {std::pair{"CIDCODE", "IDCODE"}, {"CCARTYPE", "CARTYPE"}, {"CCOMPANY", "COMPANY"},
                            {"CSUBCON", "SUBCON"}, {"CREMARK1", "REMARK1"}, {"CREMARK2", "REMARK2"},
                            {"CTICKET", "TICKET"}, {"CTIME", "TIME"}})
    v.set(var, Value(fieldText(w, field)));
  v.set("CDATE", Value(wb::stod(w.getDate(w.fieldIndex("DATE")))));
  for (auto [var, field] : {std::pair{"CPRICE", "PRICE"}, {"CADJ_W", "ADJ_W"}, {"CADJ_M", "ADJ_M"}})
    v.set(var, Value::number(fieldNum(w, field), 3));
  for (auto [var, alias] : {std::pair{"CCARNAME", "Cartype"}, {"CCOMNAME", "Company"}, {"CSUBNAME", "Subcon"}}) {
    dbf::Area* a = areaOf(alias);
    v.set(var, Value(a ? fieldText(*a, "NAME") : std::string()));
  }
}

void WeighingScreen::loadLine() {
  dbf::Area& d = detail();
  syncRelations(d);
  MemVars& v = rt_.vars();
  v.set("CDGROSS", Value::number(fieldNum(d, "GROSS"), 3));
  v.set("CDTARE", Value::number(fieldNum(d, "TARE"), 3));
  v.set("CPRODUCT", Value(fieldText(d, "PRODUCT")));
  dbf::Area* p = areaOf("Product");
  v.set("CPRONAME", Value(p ? fieldText(*p, "NAME") : std::string()));
  v.set("CREMARK3", Value(fieldText(d, "REMARK3")));
}

void WeighingScreen::TRDISP() {
  if (!open_) return;
  MemVars& v = rt_.vars();
  dbf::Area& w = wdata();
  select(w);
  v.set("CPOS", Value::number(static_cast<double>(w.recNo())));
  loadHeader();
  v.set("CITEM", Value::number(0));
  v.set("CGROSS", Value::number(0, 3));
  v.set("CTARE", Value::number(0, 3));

  const std::string key = ticketKeyOf(w);
  dbf::Area& d = detail();
  select(d);
  long cdpos;
  if (!d.eof() && lineBelongsTo(fieldText(d, "INDENT"), key)) {
    cdpos = d.recNo();
    if (!scoped_ || scopeKey_ != key) scopeLines(key);
  } else {
    scopeLines(key);
    d.seekBytes(key);
    cdpos = d.recNo();
  }

  // The ticket's lines in index order, taken first: renumbering changes the
  // keys the walk would follow.
  std::vector<long> recs;
  const long faults = rt_.faultsReported();
  d.seekBytes(key);
  while (!d.eof() && lineBelongsTo(fieldText(d, "INDENT"), key)) {
    recs.push_back(d.recNo());
    d.skip(1);
  }
  double gross = 0, tare = 0;
  long item = 0;
  // The display's own writes stop at the first that fails (the engine has
  // said why); the display goes on with what the tables hold.
  bool writing = true;
  for (long rec : recs) {
    d.goTo(rec);
    ++item;
    // A read that failed (told by its fault) leaves the walk or the sums
    // short: nothing is written from them.
    if (rt_.faultsReported() != faults) writing = false;
    if (!d.deleted()) {
      gross += fieldNum(d, "GROSS");
      tare += fieldNum(d, "TARE");
    }
    const std::string indent = fieldText(d, "INDENT");
    if (writing && lineNumberOf(indent) != item && item <= kMaxLinesPerTicket) {
      writing = lockCurrent(d) &&
                d.putChar(d.fieldIndex("INDENT"), indent.substr(0, kTicketKeyWidth) + ZERO(static_cast<double>(item), 4)) &&
                d.commit(false);
      d.unlock();
    }
  }
  v.set("CITEM", Value::number(static_cast<double>(item)));
  v.set("CGROSS", Value::number(gross, 3));
  v.set("CTARE", Value::number(tare, 3));

  d.goTo(cdpos);
  v.set("CDPOS", Value::number(static_cast<double>(d.recNo())));
  loadLine();

  select(w);
  if (!w.eof() && (!sameStored(fieldNum(w, "GROSS"), gross) || !sameStored(fieldNum(w, "TARE"), tare))) {
    TicketSums sums;
    sums.gross = gross;
    sums.tare = tare;
    // Sums that the header cannot hold are reported and not stored.
    if (rt_.faultsReported() != faults) writing = false;
    if (writing && checkTicketSums(sums, trimmed(fieldText(w, "TICKET")), rt_.messages(), rt_.labels())) {
      if (lockCurrent(w) && w.putNum(w.fieldIndex("GROSS"), gross) && w.putNum(w.fieldIndex("TARE"), tare))
        (void)w.commit(false);  // a failed write has been reported; the display shows what the table holds
      w.unlock();
    }
  }
  select(w);
  calc_.PROCCALC(true);

  const bool marked = !w.eof() && w.deleted();
  v.set("CSTATNAME", Value(marked ? std::string(kDeletedStatus) : printCountText(rt_.labels(), fieldNum(w, "PRINT"))));
  const long count = w.recCount();
  const long position = w.eof() ? 0 : w.keyPosition();
  v.set("CRECP", Value(label("MMESS_RECORD", "Record") + "=" + std::to_string(position) + "/" + std::to_string(count)));

  setControlsForDisplay();
  if (view_) view_->refreshAll();
  lineModel_->followSource();
  if (view_) view_->refreshLines();
  v.set("LWEI", Value::logical(false));
  select(w);
}

void WeighingScreen::setControlsForDisplay() {
  fieldOn_.fill(false);
  fieldGreen_.fill(false);
  dbf::Area& w = wdata();
  const bool rows = w.recCount() > 0;
  const bool marked = !w.eof() && w.deleted();
  auto& b = buttons_;
  if (rows) {
    b[kDelete] = true;
    // A deleted ticket takes neither edits, prints nor changes to its lines.
    b[kEdit] = b[kPrint] = b[kAppendLine] = b[kEraseLine] = !marked;
  } else {
    b[kEdit] = b[kDelete] = b[kPrint] = b[kAppendLine] = b[kEraseLine] = false;
  }
  for (int x : {kBack, kNext, kTop, kBottom, kAdd, kSearch, kExit}) b[static_cast<std::size_t>(x)] = true;
  for (int x : {kSave, kCancel, kGross, kTare}) b[static_cast<std::size_t>(x)] = false;
  lineListEnabled_ = true;
  const int lv = level_;
  auto off = [&b](std::initializer_list<int> list) {
    for (int x : list) b[static_cast<std::size_t>(x)] = false;
  };
  if (lv < 2)
    off({kAdd, kEdit, kDelete, kPrint, kAppendLine, kEraseLine});
  else if (lv == 2)
    off({kAdd, kEdit, kDelete, kAppendLine, kEraseLine});
  else if (lv == 3)
    off({kEdit, kDelete, kEraseLine});
  else if (lv == 4)
    off({kDelete});
}

void WeighingScreen::setControlsForEdit(int nStep) {
  auto& b = buttons_;
  for (int x = 1; x <= kButtons; ++x) b[static_cast<std::size_t>(x)] = false;
  b[kGross] = b[kTare] = true;
  b[kSave] = nStep == 2;
  b[kCancel] = nStep != 3;
  lineListEnabled_ = nStep == 3;
  fieldOn_.fill(false);
  fieldGreen_.fill(false);
  const std::string process = rt_.vars().text("CPROCESS", "123456");
  auto has = [&process](char digit) { return process.find(digit) != std::string::npos; };
  auto on = [this](const char* name, bool enabled = true) {
    const int i = fieldSlot(name);
    if (i < 0 || !enabled) return;
    fieldOn_[static_cast<std::size_t>(i)] = true;
    fieldGreen_[static_cast<std::size_t>(i)] = true;
  };
  if (nStep != 3) {
    for (const char* f : {"CIDCODE", "CCARTYPE", "CCOMPANY", "CSUBCON"}) on(f);
    on("CREMARK1", has('1'));
    on("CREMARK2", has('2'));
    on("CADJ_W", has('4'));
    on("CADJ_M", has('5'));
    on("CPRICE", has('6'));
    for (const char* f : {"CTICKET", "CDATE", "CTIME"}) fieldGreen_[static_cast<std::size_t>(fieldSlot(f))] = true;
  }
  on("CPRODUCT");
  on("CDTARE");
  on("CREMARK3", has('3'));
  changed();
}

void WeighingScreen::BRWUPDATE() {
  if (!open_) return;
  dbf::Area& d = detail();
  rt_.vars().set("CDPOS", Value::number(static_cast<double>(d.recNo())));
  loadLine();
  MemVars& v = rt_.vars();
  v.set("CDNET", Value::number(v.number("CDGROSS") - v.number("CDTARE"), 3));
  for (const char* f : {"CDGROSS", "CDTARE", "CPRODUCT", "CPRONAME", "CREMARK3", "CDNET"}) refresh(f);
}

// ---------------------------------------------------------------- entry

void WeighingScreen::TREDIT(int nStep) {
  if (!open_) return;
  MemVars& v = rt_.vars();
  writes_.forget();
  v.set("CSTEP", Value::number(nStep));
  dbf::Area& w = wdata();
  select(w);
  v.set("CPOS", Value::number(static_cast<double>(w.recNo())));
  if (nStep == 1) {
    dbf::Area& d = detail();
    d.goBottom();
    d.skip(1);
    w.goBottom();
    w.skip(1);
    if (upperAscii(v.text("CCARRY", "N")).rfind('Y', 0) != 0) {
      loadHeader();
      loadLine();
    }
    select(w);
    v.set("CTICKET", Value(rt_.access().CONSEC()));
    const kit::CivilDate today = services_.clock.today();
    v.set("CDATE", Value(dateFromYmd(today.year, today.month, today.day)));
    const kit::TimeOfDay now = services_.clock.now();
    char t[16];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    v.set("CTIME", Value(std::string(t)));
    for (const char* f : {"CGROSS", "CTARE", "CDGROSS", "CDTARE"}) v.set(f, Value::number(0, 3));
    calc_.PROCCALC(false);
    v.set("CSTATNAME", Value(std::string(kAddNewText)));
    v.set("CRECP", Value("Record=" + std::to_string(w.recCount() + 1)));
    scopeLines(ticketKeyOf(w));
    select(w);
    if (view_) view_->refreshAll();
    lineModel_->followSource();
    if (view_) view_->refreshLines();
  }
  setControlsForEdit(nStep);
  if (view_) view_->focusField("CIDCODE");
}

void WeighingScreen::DTADD() {
  if (!open_) return;
  MemVars& v = rt_.vars();
  dbf::Area& w = wdata();
  select(w);
  const std::string title = label("MMENU_PROCESS", "Weighing Process");
  if (w.recCount() == 0 || w.eof()) {
    rt_.messages().info(kOutOfRecordText, title);
    return;
  }
  if (v.number("CITEM") >= kMaxLinesPerTicket) {
    rt_.messages().info(label("MPROC_ITEM", "Item") + " > " + std::to_string(kMaxLinesPerTicket), title);
    return;
  }
  writes_.forget();
  v.set("CSTEP", Value::number(3));
  dbf::Area& d = detail();
  select(d);
  v.set("CDPOS", Value::number(static_cast<double>(d.recNo())));
  setControlsForEdit(3);
  v.set("CDGROSS", Value::number(0, 3));
  v.set("CDTARE", Value::number(0, 3));
  v.set("CDNET", Value::number(0, 3));
  if (upperAscii(v.text("CCARRY", "N")).rfind('Y', 0) != 0) {
    v.set("CPRODUCT", Value(blanks(40)));
    v.set("CPRONAME", Value(blanks(200)));
    v.set("CREMARK3", Value(blanks(200)));
    for (const char* f : {"CPRODUCT", "CPRONAME", "CREMARK3"}) refresh(f);
  }
  for (const char* f : {"CDGROSS", "CDTARE", "CDNET"}) refresh(f);
  if (view_) view_->focusField("CPRODUCT");
}

HeaderValues WeighingScreen::headerValues() const {
  const MemVars& v = rt_.vars();
  HeaderValues h;
  h.ticket = v.text("CTICKET");
  const Value* date = v.find("CDATE");
  h.date = date && date->isDate() ? date->date() : Date{};
  h.time = v.text("CTIME");
  h.idCode = v.text("CIDCODE");
  h.carType = v.text("CCARTYPE");
  h.company = v.text("CCOMPANY");
  h.subcon = v.text("CSUBCON");
  h.remark1 = v.text("CREMARK1");
  h.remark2 = v.text("CREMARK2");
  h.adjW = v.number("CADJ_W");
  h.adjM = v.number("CADJ_M");
  h.price = v.number("CPRICE");
  return h;
}

LineValues WeighingScreen::lineValues() const {
  const MemVars& v = rt_.vars();
  return LineValues{v.text("CPRODUCT"), v.text("CREMARK3"), v.number("CDGROSS"), v.number("CDTARE")};
}

// A save that failed leaves the entry as it was: the state, every value typed
// and the Save button stay, and the tables are back where the entry began,
// so the operator can save again once the cause is cured.
void WeighingScreen::keepEntryAfterFailure(int st) {
  MemVars& v = rt_.vars();
  dbf::Area& d = detail();
  dbf::Area& w = wdata();
  select(d);
  if (st == 1) {
    d.goBottom();
    d.skip(1);
    select(w);
    w.goBottom();
    w.skip(1);
  } else {
    d.goTo(static_cast<long>(v.number("CDPOS")));
    select(w);
    w.goTo(static_cast<long>(v.number("CPOS")));
  }
  // The line list is left as it is: following the table would load the
  // stored line over the values typed.
  select(w);
  if (view_) view_->refreshAll();
}

void WeighingScreen::TRSAVE() {
  if (!open_) return;
  MemVars& v = rt_.vars();
  const int st = step();
  if (st < 1 || st > 3) return;
  dbf::Area& w = wdata();
  select(w);
  // The field being left is checked first; a failing check keeps its focus
  // and nothing is saved.
  if (view_ && !view_->focusSave()) return;
  if (view_) view_->processEvents();
  select(w);

  const std::string title = label("MMENU_PROCESS", "Weighing Process");
  auto empty = [&v](const char* name) { return trimmed(v.text(name)).empty(); };
  const bool incomplete = empty("CIDCODE") || empty("CCARTYPE") || empty("CCOMPANY") || empty("CPRODUCT") ||
                          empty("CSUBCON") || v.number("CDGROSS") + v.number("CDTARE") == 0 ||
                          (!v.logical("LWEI") && st != 2);
  if (incomplete) {
    rt_.messages().info(label("MDIAL_INCOMP", "Incompleted Data Entry!"), title);
    return;
  }
  // Values the tables cannot hold are refused before anything is written.
  for (auto [var, caption, english] :
       {std::tuple{"CDGROSS", "MPROC_GROSS", "Gross"}, {"CDTARE", "MPROC_TARE", "Tare"},
        {"CADJ_W", "MPROC_ADJW", "Adj.Weight"}, {"CPRICE", "MPROC_PRICE", "Price"},
        {"CADJ_M", "MPROC_ADJM", "Adj.Money"}})
    if (!checkWeightField(v.number(var), label(caption, english), rt_.messages(), rt_.labels())) return;
  long lineNumber = 0;
  if (st == 1) lineNumber = 1;
  if (st == 3) lineNumber = static_cast<long>(v.number("CITEM")) + 1;
  if (st != 2 && lineNumber > kMaxLinesPerTicket) {
    rt_.messages().info(label("MPROC_ITEM", "Item") + " > " + std::to_string(kMaxLinesPerTicket), title);
    return;
  }

  FailureNotice notice(rt_);
  dbf::Area& d = detail();
  bool saved = false;
  if (st == 1) {
    saved = writes_.saveNewTicket(headerValues(), lineValues());
  } else if (st == 3) {
    if (v.number("CPOS") > 0) w.goTo(static_cast<long>(v.number("CPOS")));
    saved = !w.eof() && writes_.appendLine(ticketKeyOf(w), lineNumber, lineValues());
  } else {
    // The current line, or a first line when the ticket has none yet, so the
    // line values entered are never lost.
    if (v.number("CPOS") > 0) w.goTo(static_cast<long>(v.number("CPOS")));
    select(d);
    if (v.number("CDPOS") > 0) d.goTo(static_cast<long>(v.number("CDPOS")));
    const bool hasLine = !w.eof() && !d.eof() && lineBelongsTo(fieldText(d, "INDENT"), ticketKeyOf(w));
    lineNumber = hasLine ? 0 : static_cast<long>(v.number("CITEM")) + 1;  // 0: no line is added
    if (lineNumber > kMaxLinesPerTicket) {
      rt_.messages().info(label("MPROC_ITEM", "Item") + " > " + std::to_string(kMaxLinesPerTicket), title);
      return;
    }
    saved = !w.eof() && writes_.saveEdit(w.recNo(), hasLine ? d.recNo() : 0, lineNumber, headerValues(), lineValues());
  }
  if (!saved) {
    notice.tell(kNotSavedText, title);
    keepEntryAfterFailure(st);
    return;
  }
  writes_.forget();

  select(w);
  v.set("CPOS", Value::number(static_cast<double>(w.recNo())));
  if (st != 2 || lineNumber > 0) v.set("CITEM", Value::number(static_cast<double>(lineNumber)));
  const std::string key = ticketKeyOf(w);
  const long rec = d.recNo();
  if (st == 1 || (st == 2 && lineNumber > 0)) scopeLines(key);
  select(d);
  d.goTo(rec);
  if (st != 2) BROWADJ(rt_, *lineBrowse_, kLineScopeText, key);
  select(d);
  v.set("CDPOS", Value::number(static_cast<double>(d.recNo())));
  lineModel_->followSource();
  if (view_) view_->refreshLines();
  select(w);
  TRDISP();
  v.set("CSTEP", Value::number(0));
  if (view_) view_->processEvents();
}

void WeighingScreen::PCANCEL() {
  if (!open_) return;
  writes_.forget();
  MemVars& v = rt_.vars();
  dbf::Area& d = detail();
  dbf::Area& w = wdata();
  d.goTo(static_cast<long>(v.number("CDPOS")));
  w.goTo(static_cast<long>(v.number("CPOS")));
  if (step() == 1) {
    scopeLines(ticketKeyOf(w));
    select(d);
    lineModel_->goTop();
  }
  v.set("CSTEP", Value::number(0));
  lineModel_->followSource();
  if (view_) view_->refreshLines();
  select(w);
}

// ---------------------------------------------------------------- field checks

bool WeighingScreen::pickCode(int table, const char* variable, const char* varName, const char* alias,
                              const char* nameVar, int cascadePos) {
  const std::string value = rt_.vars().text(variable);
  const bool ok = services_.picker.pick(table, value, varName, [this, variable] { refresh(variable); });
  if (dbf::Area* w = areaOf(kWDataAlias)) select(*w);
  refresh(variable);
  if (!ok) return false;
  dbf::Area* a = areaOf(alias);
  rt_.vars().set(nameVar, Value(a && !a->eof() ? fieldText(*a, "NAME") : std::string()));
  refresh(nameVar);
  calc_.TRPROCSAY(cascadePos);
  if (dbf::Area* w = areaOf(kWDataAlias)) select(*w);
  return true;
}

bool WeighingScreen::remarkField(int cascadePos, const char* caption, const char* english, const char* variable,
                                 const char* limitVar) {
  calc_.TRPROCSAY(cascadePos);
  return calc_.REMCHECK(label(caption, english), rt_.vars().text(variable), rt_.vars().text(limitVar));
}

bool WeighingScreen::numberField(int cascadePos, const char* variable, const char* caption, const char* english) {
  if (!checkWeightField(rt_.vars().number(variable), label(caption, english), rt_.messages(), rt_.labels()))
    return false;
  calc_.TRPROCSAY(cascadePos);
  return true;
}

bool WeighingScreen::leaveField(std::string_view name) {
  if (!open_) return true;
  MemVars& v = rt_.vars();
  auto is = [name](const char* n) { return equalsIgnoringAsciiCase(name, n); };
  if (is("CIDCODE")) {
    if (trimmed(v.text("CIDCODE")).empty()) return false;
    return calc_.TRPROCSAY(cascade::IdCode);
  }
  if (is("CCARTYPE")) return pickCode(1, "CCARTYPE", "cCarType", "Cartype", "CCARNAME", cascade::CarType);
  if (is("CCOMPANY")) return pickCode(2, "CCOMPANY", "cCompany", "Company", "CCOMNAME", cascade::Company);
  if (is("CSUBCON")) return pickCode(4, "CSUBCON", "cSubcon", "Subcon", "CSUBNAME", cascade::Subcon);
  if (is("CPRODUCT")) return pickCode(3, "CPRODUCT", "cProduct", "Product", "CPRONAME", cascade::Product);
  if (is("CREMARK1")) return remarkField(cascade::Remark1, "MPROC_REMARK1", "Document", "CREMARK1", "REM1CHK");
  if (is("CREMARK2")) return remarkField(cascade::Remark2, "MPROC_REMARK2", "Attention", "CREMARK2", "REM2CHK");
  if (is("CREMARK3")) return remarkField(cascade::Remark3, "MPROC_REMARK3", "Remark", "CREMARK3", "REM3CHK");
  if (is("CADJ_W")) return numberField(cascade::AdjW, "CADJ_W", "MPROC_ADJW", "Adj.Weight");
  if (is("CPRICE")) return numberField(cascade::Price, "CPRICE", "MPROC_PRICE", "Price");
  if (is("CADJ_M")) return numberField(cascade::AdjM, "CADJ_M", "MPROC_ADJM", "Adj.Money");
  if (is("CDTARE")) {
    if (!checkWeightField(v.number("CDTARE"), label("MPROC_TARE", "Tare"), rt_.messages(), rt_.labels()))
      return false;
    v.set("CDNET", Value::number(v.number("CDGROSS") - v.number("CDTARE"), 3));
    refresh("CDNET");
    return true;
  }
  return true;
}

// ---------------------------------------------------------------- weights

double WeighingScreen::CDGROSS() const { return rt_.vars().number("CDGROSS"); }
double WeighingScreen::CDTARE() const { return rt_.vars().number("CDTARE"); }

void WeighingScreen::storeGross(double gross, double net) {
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
  if (view_) view_->focusField("OBTN_09");
}

void WeighingScreen::setWeightRead() { rt_.vars().set("LWEI", Value::logical(true)); }

// ---------------------------------------------------------------- navigation

void WeighingScreen::PROCMOVE(int nMove) {
  if (!open_) return;
  dbf::Area& w = wdata();
  select(w);
  switch (nMove) {
    case 1:
      w.skip(1);
      if (w.eof()) w.skip(-1);
      break;
    case 2:
      if (!w.bof()) w.skip(-1);
      break;
    case 3:
      w.goBottom();
      break;
    case 4:
      w.goTop();
      break;
    case 5: {
      TicketSearch search(rt_);
      if (ui) ui->runSearch(search);
      search.finish();
      break;
    }
    default:
      break;
  }
  select(w);
  if (view_) view_->processEvents();
}

// The question is asked about the state shown; the answer names the state
// wanted (Delete: marked, Cancel: recalled), which is then set on the rows as
// they are when locked, so a change another station made meanwhile is never
// turned back by a toggle.
void WeighingScreen::PDELETE() {
  if (!open_) return;
  dbf::Area& w = wdata();
  select(w);
  if (w.eof()) return;
  const bool marked = w.deleted();
  const std::string title = label("MMENU_PROCESS", "Weighing Process");
  const std::string text = marked ? label("MBUTT_CANCEL", "Cancel") : label("MBUTT_DEL", "Delete");
  if (!rt_.messages().yesNo(text, title)) return;
  FailureNotice notice(rt_);
  if (!writes_.markTicket(w.recNo(), !marked)) notice.tell(kNotWrittenText, title);
  select(w);
}

void WeighingScreen::DDELETE() {
  if (!open_) return;
  dbf::Area& d = detail();
  select(d);
  if (d.eof() || !lineBelongsTo(fieldText(d, "INDENT"), ticketKeyOf(wdata()))) {
    select(wdata());
    return;
  }
  const bool marked = d.deleted();
  const std::string title = label("MMENU_PROCESS", "Weighing Process");
  const std::string text = marked ? label("MBUTT_CANCEL", "Cancel") : label("MBUTT_DEL", "Delete");
  if (rt_.messages().yesNo(text, title)) {
    FailureNotice notice(rt_);
    if (!writes_.markLine(d.recNo(), !marked)) notice.tell(kNotWrittenText, title);
  }
  select(wdata());
}

// A ticket is judged by its row as the table holds it now, read under its
// lock: another station may have marked it since it was shown.
bool WeighingScreen::shownTicketMarkedNow() {
  dbf::Area& w = wdata();
  select(w);
  if (w.eof()) return false;
  if (!rt_.access().rereadCurrent()) return true;  // not read: acted on as refused (the engine has said why)
  return w.deleted();
}

// ---------------------------------------------------------------- buttons

void WeighingScreen::pressButton(int button, bool rightClick) {
  if (!open_ || button < 1 || button > kButtons || !buttonEnabled(button)) return;
  if (rightClick && button != kPrint) return;
  switch (button) {
    case kGross:
    case kTare:
      services_.weights.READW(button == kGross ? 1 : 2, *this);
      // However the weight dialog ended, Cancel is available.
      setButton(kCancel, true);
      break;
    case kAppendLine:
      DTADD();
      break;
    case kEraseLine:
      DDELETE();
      TRDISP();
      break;
    case kBack:
      PROCMOVE(2);
      TRDISP();
      break;
    case kNext:
      PROCMOVE(1);
      TRDISP();
      break;
    case kTop:
      PROCMOVE(4);
      TRDISP();
      break;
    case kBottom:
      PROCMOVE(3);
      TRDISP();
      break;
    case kAdd:
      TREDIT(1);
      break;
    case kEdit: {
      FailureNotice notice(rt_);
      if (shownTicketMarkedNow()) {
        if (!notice.told())
          rt_.messages().info(label("MMESS_DELDATA", "Mark Deleted Data!"), label("MMENU_PROCESS", "Weighing Process"));
        TRDISP();  // shows the ticket as it is now
      } else {
        TREDIT(2);
      }
      break;
    }
    case kDelete:
      PDELETE();
      TRDISP();
      break;
    case kSearch:
      PROCMOVE(5);
      TRDISP();
      break;
    case kSave:
      TRSAVE();
      break;
    case kCancel:
      PCANCEL();
      TRDISP();
      break;
    case kPrint: {
      // Printing judges the ticket's mark on the row as it is now itself.
      if (services_.output && !wdata().eof()) services_.output->PROPRN(rightClick ? 2 : 1);
      select(wdata());
      TRDISP();
      break;
    }
    default:
      break;
  }
}

void WeighingScreen::lineActivated() {
  // The list's rows are stored lines while browsing and while a new line is
  // entered (the list stays enabled there); while a ticket is entered or
  // edited the list is closed and the shown line may not be a stored one.
  if (!open_ || !services_.output || (step() != 0 && step() != 3)) return;
  services_.output->BARPRN();
  if (dbf::Area* w = areaOf(kWDataAlias)) select(*w);
}

// ---------------------------------------------------------------- entry points

void TRPROC(ScreenServices services, ScreenUi& ui, int nLevel, WeighingScreen** active) {
  WeighingScreen screen(services, nLevel);
  screen.ui = &ui;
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
    screen.attach(nullptr);
  }
  screen.close();
}

bool DPROTECT(Runtime& rt, double nByte) {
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
    const double n = !a.empty() && a[0].isNum() ? a[0].n() : -1;
    return Value::logical(DPROTECT(*r, n));
  });
}

}  // namespace wb::weighing
