/*
 * Prints the report. REPSTART declares the counters as private variables and finds the first TData
 * row that DATACHECK accepts; only then does it load RepPrn's layout lines, read fonts, pens and
 * page size, and open the print job. It then loops over pages: it passes over rows that do not
 * belong, closes the previous page with its footer, and draws the header. Rows follow until NLINE
 * reaches NMAXL or a row no longer fits. runRow draws the break sections (E, S, G, B) before the
 * row's D lines. REPMAKE runs one section's lines through runLine. The belongs_, keys_ and peek
 * caches are keyed by record number, so each row's checks are worked out once.
 */
#include "reports/report_printer.h"

#include <algorithm>
#include <cmath>

#include "data/expr/memvars.h"
#include "data/runtime.h"
#include "kit/printing.h"
#include "weighing/calc.h"

namespace wb::reports {

namespace {
// NMINLH before any LH line on the page. Every rule's y is below it, so the std::min in runLine
// replaces it with the first rule drawn.
constexpr double kNoRuleTop = 99999;
}

ReportPrinter::ReportPrinter(Runtime& rt, kit::PrintService& print, ReportData& data, Meter meter)
    : rt_(rt), print_(print), data_(data), meter_(std::move(meter)) {}

ReportPrinter::~ReportPrinter() = default;

double ReportPrinter::num(const char* name) const { return rt_.vars().number(name); }
void ReportPrinter::setNum(const char* name, double v) { rt_.vars().set(name, Value::number(v)); }

int ReportPrinter::column(double inches) const {
  return static_cast<int>(std::lround(inches * num("NHGRAPH") + offsetDots_));
}

// Evaluation and REPMAKE select other areas, so callers come back here before they skip or read
// TData.
void ReportPrinter::selectData() {
  if (dbf::Area* a = rt_.tables().area(kDataAlias)) rt_.tables().select(a->number());
}

// Keeps each RepPrn row whose CODE parses as a layout line, with its record number so REPMAKE can
// make that row current again. A missing table or CODE field leaves no lines.
void ReportPrinter::loadTemplate() {
  lines_.clear();
  dbf::Area* t = rt_.tables().area(kTemplateAlias);
  if (!t) return;
  const int code = t->fieldIndex("CODE");
  if (code < 0) return;
  for (t->goTop(); !t->eof(); t->skip(1)) {
    if (auto l = parseLayoutLine(t->getChar(code))) lines_.push_back(Line{t->recNo(), std::move(*l), std::nullopt});
  }
}

// Each name is declared private in the frame REPSTART opens, so each printing starts from these
// values. Screen variables that have a code name are not declared here.
void ReportPrinter::declareVariables() {
  MemVars& v = rt_.vars();
  for (const char* n : {"NVERT", "NHORZ", "NVGRAPH", "NHGRAPH", "NMAXL", "NLSPACE", "NLINE", "NPAGE", "NPGNO", "NITEM",
                        "NSUM", "NSUB", "NMAXLH"})
    v.declarePrivate(n, Value::number(0));
  v.declarePrivate("NMINLH", Value::number(kNoRuleTop));
  v.declarePrivate("OPRN");
  for (const char* n : {"CSUB", "CSUM", "CTOT"}) v.declarePrivate(n, Value::array(Array(30, Value::number(0))));
  v.declarePrivate("CDNAME", Value::array(Array(10)));
  v.declarePrivate("CGROUP", Value(highSentinel()));
  v.declarePrivate("CBLOCK", Value(highSentinel()));
  for (const ScreenVariable& s : screenVariables())
    if (!s.codeName) v.declarePrivate(s.name, Value::logical(false));
}

// A missing or non-array variable is replaced by 30 zeros; an existing array is zeroed in place
// and keeps its size.
void ReportPrinter::zeroArray(const char* array) {
  Value* a = rt_.vars().find(array);
  if (!a || !a->isArray()) {
    rt_.vars().set(array, Value::array(Array(30, Value::number(0))));
    return;
  }
  for (Value& x : *a->arr()) x = Value::number(0);
}

void ReportPrinter::addToSlot(const char* array, int slot, const Number& add) {
  Value* a = rt_.vars().find(array);
  // Slots are 1-based. An array shorter than the slot is left as it is, and a cell that is not a
  // number counts as zero. Example: 12.5 (1 decimal) plus 3 (0 decimals) gives 15.5 with 1
  // decimal.
  if (!a || !a->isArray() || a->arr()->size() < static_cast<std::size_t>(slot)) return;
  Value& cell = (*a->arr())[static_cast<std::size_t>(slot - 1)];
  const Number old = cell.isNum() ? cell.num() : Number{};
  // A sum shows the decimals of what was added to it, as the same sum
  // written out in an expression would: counts stay whole.
  cell = Value::number(old.value + add.value, std::max(old.decimals, add.decimals));
}

void ReportPrinter::resetRuleSpan() {
  setNum("NMINLH", kNoRuleTop);
  setNum("NMAXLH", 0);
}

// pageOpen_ makes begin and end harmless to repeat, so the eject in runRow and the page loop
// cannot count a page twice. pages_ counts only pages begun.
void ReportPrinter::beginPage() {
  if (pageOpen_) return;
  canvas_->beginPage();
  pageOpen_ = true;
  ++pages_;
}

void ReportPrinter::endPage() {
  if (!pageOpen_) return;
  canvas_->endPage();
  pageOpen_ = false;
}

void ReportPrinter::REPSTART() {
  // Everything declared from here lives in this frame until REPSTART returns.
  PrivateFrame frame(rt_.vars());
  declareVariables();
  pages_ = 0;
  pageOpen_ = false;
  // The caches are keyed by record number; entries from an earlier printing would give wrong
  // answers for the same records.
  peekedFrom_ = -1;
  belongs_.clear();
  keys_.reset();
  auto& ws = rt_.tables();
  dbf::Area* data = ws.area(kDataAlias);
  // Closes RepPrn while keeping the selected area. It is called on every way out of REPSTART.
  auto closeTemplate = [&] {
    if (dbf::Area* t = ws.area(kTemplateAlias)) {
      const int saved = ws.selected();
      ws.select(t->number());
      ws.close();
      ws.select(saved);
    }
  };
  const std::string title = rt_.labels().label("MMENU_REPORT", "Report Section");
  if (!data) {
    closeTemplate();
    return;
  }
  ws.select(data->number());
  data->goTop();
  while (!data->eof() && !belongsHere()) data->skip(1);
  if (data->eof()) {
    // No row belongs to the report: no print job is begun, so no printer is asked for.
    rt_.messages().info(rt_.labels().label("MMESS_NODATA", "Out Of Data!"), title);
    closeTemplate();
    return;
  }

  loadTemplate();
  MemVars& v = rt_.vars();
  // CPRNFAC scales font width and height, and is 1 when unset; pens are not scaled. Example:
  // CWIDTH1 "10" with a factor of 2.5 gives width 25.
  const double factor = v.number("CPRNFAC", 1);
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    fonts_[i].face = v.text("CFONT" + n);
    fonts_[i].width = static_cast<int>(leadingNumber(v.text("CWIDTH" + n)) * factor);
    fonts_[i].height = static_cast<int>(leadingNumber(v.text("CHEIGHT" + n)) * factor);
    pens_[i] = static_cast<int>(leadingNumber(v.text("CPEN" + n)));
  }

  job_ = print_.begin(title, true, "Report");
  // With no job or no printer, nothing is drawn and pages_ stays 0.
  if (!job_ || !job_->hasPrinter()) {
    job_.reset();
    closeTemplate();
    return;
  }
  canvas_ = job_.get();
  // A long report shows its first page while the rest is drawn.
  job_->showPagesAsDrawn();
  v.set("OPRN", Value(ObjectPtr(std::make_shared<NamedObject>("PRINTER"))));
  // A CLAYOUT above 0, or an unset one, means portrait.
  const bool portrait = v.number("CLAYOUT", 1) > 0;
  canvas_->setLandscape(!portrait);
  int vert = canvas_->pageHeight(), horz = canvas_->pageWidth();
  int vdpi = canvas_->dpiY(), hdpi = canvas_->dpiX();
  // When the page's sides disagree with the orientation, height and width and their dpi are
  // swapped, so NVERT is always the vertical side. Example: portrait reported as 3300 wide by 2550
  // high gives NVERT 3300.
  if (portrait == (horz > vert)) {
    std::swap(vert, horz);
    std::swap(vdpi, hdpi);
  }
  pageL_ = leadingNumber(v.text("CPAGEL"));
  const double feed = leadingNumber(v.text("CPLENGHT"));
  // The line count is held at no less than 1 so the division cannot be by zero or less. Example:
  // 3300 dots with PageL 60 and a feed of 6 gives NLSPACE 50.
  const double perPage = pageL_ + feed >= 1 ? pageL_ + feed : 1;
  setNum("NVERT", vert);
  setNum("NHORZ", horz);
  setNum("NVGRAPH", vdpi);
  setNum("NHGRAPH", hdpi);
  setNum("NMAXL", pageL_);
  setNum("NLSPACE", std::floor(vert / perPage));
  // COFFSET is read in inches and written back in dots, so template expressions see dots. Example:
  // 0.25 in at 300 dpi gives 75.
  offsetDots_ = v.number("COFFSET") * hdpi;
  v.set("COFFSET", Value::number(offsetDots_));

  for (const char* a : {"CSUB", "CSUM", "CTOT"}) zeroArray(a);
  resetRuleSpan();
  for (const char* n : {"NLINE", "NPAGE", "NPGNO", "NITEM", "NSUM", "NSUB"}) setNum(n, 0);
  // Progress counts every row visited, belonging or not. Example: 50 visited of 200 shows 25
  // percent; with an empty count it shows 0.
  const long total = data->recCount();
  long visited = 0;
  v.set("CGROUP", Value(highSentinel()));
  v.set("CBLOCK", Value(highSentinel()));
  calc_ = std::make_unique<WeighingCalc>(rt_);

  selectData();
  auto visit = [&] {
    ++visited;
    const int pct = total > 0 ? static_cast<int>(visited * 100 / total) : 0;
    v.set("NACTUAL", Value::number(pct));
    if (meter_) meter_(pct);
  };
  // A preview closed while the report is drawn wants no more of it.
  auto wanted = [&] { return !job_->abandoned(); };
  while (!data->eof() && wanted()) {
    // Rows that do not belong are passed over before a page begins, so that
    // no page holds only its head and foot.
    while (!data->eof() && !belongsHere()) {
      visit();
      selectData();
      data->skip(1);
    }
    if (data->eof()) break;
    // NITEM counts rows across the whole printing, so only pages after the first are closed here
    // with their footer.
    if (num("NITEM") > 0) {
      REPMAKE('F');
      endPage();
    }
    resetRuleSpan();
    setNum("NPAGE", num("NPAGE") + 1);
    setNum("NPGNO", num("NPGNO") + 1);
    setNum("NLINE", 0);
    beginPage();
    REPMAKE('H');
    long printedOnPage = 0;
    // printedOnPage == 0 lets a page take one row even when the header has already reached NMAXL,
    // so the loop always moves on.
    while (!data->eof() && (num("NLINE") < num("NMAXL") || printedOnPage == 0) && wanted()) {
      const bool belongs = belongsHere();
      // A row whose lines would run past the bottom of the page begins the next one.
      if (belongs && printedOnPage > 0 && !rowFits(rowKeys())) break;
      visit();
      if (belongs) {
        runRow(rowKeys());
        ++printedOnPage;
      }
      selectData();
      data->skip(1);
    }
  }
  // After an abandoned preview, no closing sections are drawn. Otherwise E closes an open block, S
  // a group, and T the whole report, each only if rows were counted.
  if (wanted()) {
    if (num("NSUB") > 0) REPMAKE('E');
    if (num("NSUM") > 0) REPMAKE('S');
    if (num("NITEM") > 0) REPMAKE('T');
  }
  endPage();
  job_->end();
  job_.reset();
  // With canvas_ cleared, any later REPMAKE draws nothing.
  canvas_ = nullptr;
  calc_.reset();
  closeTemplate();
}

// Evaluates the expression text held in CFBLOCK or CFGROUP against the current TData row. A failed
// evaluation gives empty text, and a non-text result raises a DataType fault and gives empty text
// too. differs compares only over the new value's length, so empty text never starts a break.
std::string ReportPrinter::groupValue(const char* directiveVar) {
  const std::string text = rt_.vars().text(directiveVar);
  selectData();
  Evaluator::ReadOnlyScope readOnly(rt_.eval());  // a template reads, never writes
  EvalResult r = rt_.eval().eval(text);
  if (!r.ok) return {};
  if (!r.value.isChar()) {
    Value v = r.value;
    rt_.faults().handle(rt_.eval().baseFault(gencode::DataType, basecode::Arg,
                                             "Argument error: group or block is not text", text,
                                             std::span<const Value>(&v, 1)));
    return {};
  }
  return r.value.str();
}

// Only LF and LH lines move NLINE down, so only they are counted.
int ReportPrinter::sectionLines(char section) const {
  int n = 0;
  for (const Line& l : lines_)
    if (l.layout.section == section && (l.layout.command == "LF" || l.layout.command == "LH")) ++n;
  return n;
}

// Returns false with no TData or at end of file. Otherwise it is memoised by record number, since
// the page loop, the look-ahead and the fit check all ask for the same rows.
bool ReportPrinter::belongsHere() {
  dbf::Area* data = rt_.tables().area(kDataAlias);
  if (!data || data->eof()) return false;
  const long rec = data->recNo();
  if (auto it = belongs_.find(rec); it != belongs_.end()) return it->second;
  selectData();
  const bool belongs = data_.DATACHECK();
  belongs_.emplace(rec, belongs);
  return belongs;
}

// The group is worked out only when the block changed, so groupChanged implies blockChanged. Both
// are compared with the CBLOCK and CGROUP values that runRow last stored.
const ReportPrinter::RowKeys& ReportPrinter::rowKeys() {
  dbf::Area* data = rt_.tables().area(kDataAlias);
  const long rec = data ? data->recNo() : 0;
  if (keys_ && keys_->rec == rec) return *keys_;
  MemVars& v = rt_.vars();
  RowKeys k;
  k.rec = rec;
  k.block = groupValue("CFBLOCK");
  k.blockChanged = differs(v.text("CBLOCK"), k.block);
  if (k.blockChanged) {
    k.group = groupValue("CFGROUP");
    k.groupChanged = differs(v.text("CGROUP"), k.group);
  }
  selectData();
  keys_ = std::move(k);
  return *keys_;
}

// Looks ahead for another belonging row, then goes back to this one. The answer is kept per
// record, so repeated fit checks of the same row do not scan again.
bool ReportPrinter::moreRowsAfterThis() {
  dbf::Area* data = rt_.tables().area(kDataAlias);
  if (!data) return false;
  const long here = data->recNo();
  if (peekedFrom_ == here) return peekedMore_;
  data->skip(1);
  while (!data->eof() && !belongsHere()) data->skip(1);
  const bool more = !data->eof();
  selectData();
  data->goTo(here);
  peekedFrom_ = here;
  peekedMore_ = more;
  return more;
}

bool ReportPrinter::rowFits(const RowKeys& keys) {
  // The page holds PageL + Feed lines; the last one the row and what
  // follows it on this page may use is the one before that count. Lines are
  // counted from the sections' LF and LH lines, the ones that move down.
  const double pageLines = std::floor(num("NVERT") / std::max(1.0, num("NLSPACE")));
  int lines = sectionLines('D');
  // Counts the break sections this row will draw, matching runRow: E only when the block has rows,
  // S only when the group has rows and changes, then G and B.
  if (keys.blockChanged) {
    if (num("NSUB") > 0) lines += sectionLines('E');
    if (keys.groupChanged) {
      if (num("NSUM") > 0) lines += sectionLines('S');
      lines += sectionLines('G');
    }
    lines += sectionLines('B');
  }
  // After the last row come the closing totals; after any other, the page
  // footer when the page fills. The rows ahead are looked at only when the
  // answer depends on which of the two follows.
  const double used = num("NLINE") + lines;
  const int footer = sectionLines('F');
  const int closing = sectionLines('E') + sectionLines('S') + sectionLines('T');
  // Example: NVERT 3300 over NLSPACE 50 gives 66 lines. At NLINE 60, a 2-line row gives 62; with a
  // 3-line footer and a 5-line closing, 65 is under 66 but 67 is not. The look-ahead then decides:
  // the row fits if rows follow and not if it is the last.
  if (used + std::max(footer, closing) < pageLines) return true;
  if (used + std::min(footer, closing) >= pageLines) return false;
  return used + (moreRowsAfterThis() ? footer : closing) < pageLines;
}

void ReportPrinter::runRow(const RowKeys& keys) {
  MemVars& v = rt_.vars();
  const std::string block = keys.block;
  const std::string group = keys.group;
  // The old block's E lines come before the old group's S lines, so subtotals print ahead of group
  // totals. A group change restarts NPGNO at 1, clears CSUM after S, and draws G; then CSUB is
  // cleared and B is drawn.
  if (keys.blockChanged) {
    if (num("NSUB") > 0) REPMAKE('E');
    if (keys.groupChanged) {
      setNum("NPGNO", 1);
      if (num("NSUM") > 0) {
        REPMAKE('S');
        const std::string eject = v.text("CEJECT");
        // The eject happens only when CEJECT begins with Y and the old group had rows. The new
        // page gets a header but no footer is drawn on the old one.
        if (!eject.empty() && eject[0] == 'Y') {
          endPage();
          resetRuleSpan();
          setNum("NPAGE", num("NPAGE") + 1);
          setNum("NPGNO", 1);
          setNum("NLINE", 0);
          beginPage();
          REPMAKE('H');
        }
      }
      v.set("CGROUP", Value(group));
      setNum("NSUM", 0);
      zeroArray("CSUM");
      REPMAKE('G');
    }
    v.set("CBLOCK", Value(block));
    setNum("NSUB", 0);
    zeroArray("CSUB");
    REPMAKE('B');
  }
  // The counters are raised before D, so the row's D lines see counts that include it.
  for (const char* n : {"NSUB", "NSUM", "NITEM"}) setNum(n, num(n) + 1);
  // Unless CFORM begins with "1", the row's fields are copied to the screen variables and PROCCALC
  // runs on them before D.
  if (v.text("CFORM").rfind("1", 0) != 0) {
    loadScreenVariables();
    selectData();
    calc_->PROCCALC(false);
  }
  REPMAKE('D');
}

void ReportPrinter::loadScreenVariables() {
  dbf::Area* d = rt_.tables().area(kDataAlias);
  if (!d) return;
  MemVars& v = rt_.vars();
  struct Map {
    const char* var;
    const char* field;
  };
  static const Map nums[] = {{"CGROSS", "GROSS"},   {"CTARE", "TARE"},     {"CADJ_W", "ADJ_W"}, {"CADJ_M", "ADJ_M"},
                             {"CPRICE", "PRICE"},   {"CDGROSS", "DGROSS"}, {"CDTARE", "DTARE"}};
  static const Map texts[] = {{"CIDCODE", "IDCODE"},   {"CCARTYPE", "CARTYPE"}, {"CCOMPANY", "COMPANY"},
                              {"CPRODUCT", "PRODUCT"}, {"CSUBCON", "SUBCON"},   {"CREMARK1", "REMARK1"},
                              {"CREMARK2", "REMARK2"}, {"CREMARK3", "REMARK3"}, {"CTICKET", "TICKET"},
                              {"CTIME", "TIME"}};
  for (const Map& m : nums) {
    const int i = d->fieldIndex(m.field);
    // A missing field gives 0 or empty text. Numbers are stored with 3 decimals, and a missing
    // DATE gives an empty Date.
    v.set(m.var, Value::number(i < 0 ? 0.0 : d->getNum(i), 3, 10));
  }
  for (const Map& m : texts) {
    const int i = d->fieldIndex(m.field);
    v.set(m.var, Value(i < 0 ? std::string() : d->getChar(i)));
  }
  const int di = d->fieldIndex("DATE");
  v.set("CDATE", Value(di < 0 ? Date{} : wb::stod(d->getDate(di))));
}

// Runs the section's lines in template order. RepPrn's row for each line is made current while it
// runs, and TData is selected again at the end. With no template, or after the canvas is cleared,
// nothing is drawn.
void ReportPrinter::REPMAKE(char section) {
  auto& ws = rt_.tables();
  dbf::Area* t = ws.area(kTemplateAlias);
  if (!t || !canvas_) {
    selectData();
    return;
  }
  for (Line& line : lines_) {
    if (line.layout.section != section) continue;
    ws.select(t->number());
    t->goTo(line.recNo);
    runLine(line);
  }
  selectData();
}

void ReportPrinter::typeFault(const Line& line, const Value& v, const char* expected) {
  Value copy = v;
  rt_.faults().handle(rt_.eval().baseFault(gencode::DataType, basecode::Arg,
                                           std::string("Argument error: the expression does not give ") + expected,
                                           line.layout.expression, std::span<const Value>(&copy, 1)));
}

// Compiles on first use only, even when compiling fails; after that the call gives false each time
// without compiling again. On failure out is left untouched.
bool ReportPrinter::evalValue(Line& line, Value& out) {
  if (!line.compiled) {
    line.compiled = true;
    line.expr = rt_.eval().compile(line.layout.expression);
  }
  if (!line.expr) return false;
  Evaluator::ReadOnlyScope readOnly(rt_.eval());  // a template reads, never writes
  EvalResult r = rt_.eval().run(*line.expr);
  if (!r.ok) return false;
  out = std::move(r.value);
  return true;
}

bool ReportPrinter::evalText(Line& line, std::string& out) {
  Value v;
  if (!evalValue(line, v)) return false;
  if (!v.isChar()) {
    typeFault(line, v, "text");
    return false;
  }
  // Text results lose the blanks at both ends.
  out = trimBlanks(v.str());
  return true;
}

void ReportPrinter::runLine(Line& line) {
  const LayoutLine& l = line.layout;
  const std::string& a = l.action;
  // Font or pen number of the action, 0 when it draws nothing.
  auto numbered = [&](const char* prefix) {
    // The action must be the prefix plus one digit from 1 to 3, such as SAYL2; that digit picks
    // the font or pen.
    if (a.size() == 5 && a.rfind(prefix, 0) == 0 && a[4] >= '1' && a[4] <= '3') return a[4] - '0';
    return 0;
  };
  auto say = [&](int row, int col, const std::string& text) {
    // By the code, SAYR draws left-aligned, SAYL right-aligned and SAYC centred.
    kit::TextAlign align = kit::TextAlign::Left;
    int font = numbered("SAYR");
    if (!font && (font = numbered("SAYL"))) align = kit::TextAlign::Right;
    if (!font && (font = numbered("SAYC"))) align = kit::TextAlign::Center;
    if (!font) return;
    canvas_->setFont(fonts_[font - 1]);
    canvas_->text(row, col, text, align);
  };
  auto rule = [&](int r1, int c1, int r2, int c2) {
    const int pen = numbered("LINE");
    if (!pen) return;
    canvas_->setPen(pens_[pen - 1]);
    canvas_->line(r1, c1, r2, c2);
  };
  const double space = num("NLSPACE");
  const auto dots = [](double d) { return static_cast<int>(std::lround(d)); };
  const std::string& c = l.command;
  if (c == "LF" || c == "NF") {
    std::string text;
    const bool ok = evalText(line, text);
    // LF moves down a line before drawing, even when its expression fails, while NF draws on the
    // current line. Example: NLINE going from 4 to 5 with NLSPACE 50 draws at row 250.
    if (c == "LF") setNum("NLINE", num("NLINE") + 1);
    if (ok) say(dots(num("NLINE") * space), column(l.value1), text);
  } else if (c == "LO") {
    std::string text;
    // LO places text by position: value1 inches down times the vertical dpi, and value2 inches
    // across.
    if (evalText(line, text)) say(dots(l.value1 * num("NVGRAPH")), column(l.value2), text);
  } else if (c == "NH") {
    // The top of the vertical rule span is put half a line below the current line.
    setNum("NMINLH", (num("NLINE") + 0.5) * space);
  } else if (c == "LH") {
    setNum("NLINE", num("NLINE") + 1);
    // Example: NLINE 5 with PageL 60 and NLSPACE 50 gives (5 + 0.667) × 50, drawn at row 283.
    const double y = (num("NLINE") + pageL_ / 90.0) * space;
    rule(dots(y), column(l.value1), dots(y), column(l.value2));
    setNum("NMINLH", std::min(num("NMINLH"), y));
    setNum("NMAXLH", std::max(num("NMAXLH"), y));
  } else if (c == "LV") {
    const int x = column(l.value1);
    // If no LH line has run since the span was reset, the span runs from 99999 to 0.
    rule(dots(num("NMINLH")), x, dots(num("NMAXLH")), x);
  } else if (c == "LX") {
    const int x = column(l.value1);
    // Example: value2 3 and value3 7 with NLSPACE 50 draw from row 200 to row 400.
    rule(dots((l.value2 + 1) * space), x, dots((l.value3 + 1) * space), x);
  } else if (c == "SM") {
    const int slot = static_cast<int>(l.value1);
    if (slot < 1 || slot > 30) return;
    // The expression is run once for each of the three arrays, so each sum gets its own result; a
    // failed or non-number result skips only that array.
    for (const char* arr : {"CSUB", "CSUM", "CTOT"}) {
      Value v;
      if (!evalValue(line, v)) continue;
      if (!v.isNum()) {
        typeFault(line, v, "a number");
        continue;
      }
      addToSlot(arr, slot, v.num());
    }
  } else if (c == "NA") {
    const int slot = static_cast<int>(l.value1);
    // Stores the expression's value in CDNAME slot 1 to 10; other slots are ignored.
    if (slot < 1 || slot > 10) return;
    Value v;
    if (!evalValue(line, v)) return;
    Value* names = rt_.vars().find("CDNAME");
    if (names && names->isArray() && names->arr()->size() >= static_cast<std::size_t>(slot))
      (*names->arr())[static_cast<std::size_t>(slot - 1)] = std::move(v);
  }
}

void registerReportFunctions(Runtime& rt) {
  rt.functions().add("REPLINE", [](Evaluator& ev, Args args) -> Value {
    // A missing or non-number argument adds 0, and an NLINE that is not a number becomes n. The
    // result is empty text, so inside a text expression it adds nothing to what is drawn.
    const double n = !args.empty() && args[0].isNum() ? args[0].n() : 0;
    if (Value* line = ev.vars().find("NLINE"); line && line->isNum())
      *line = Value::number(line->n() + n);
    else
      ev.vars().set("NLINE", Value::number(n));
    return Value(std::string());
  });
}

}  // namespace wb::reports
