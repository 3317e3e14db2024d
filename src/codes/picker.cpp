/*
 * Runs the code picker of one code table. The code and search entries live in the public variables
 * CGET1 and CGET2, and LPACCEPT records whether a row was taken. The constructor makes this picker
 * the active one in Codes and the destructor restores the previous one, so the registered CFILTER,
 * CSEARCH, CGOTOP and CSELECT reach the innermost open picker. CFILTER seeks the typed code, and
 * CSEARCH scans forward for text among the rows that share the code prefix. Both return to the
 * remembered row on a miss and note it, so Enter then takes nothing. Append, edit and delete go
 * through Codes CEDIT and CDELETE with the picker's browse.
 */
#include "codes/picker.h"

#include "codes/editors.h"

namespace wb::codes {

namespace {
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}
}  // namespace

std::string groupedCount(long n) {
  // Groups digits in threes from the right: 1234567 gives "1,234,567", a comma going in front once
  // 3 and once 6 digits are placed. The sign is added back at the end.
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  int k = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (k > 0 && k % 3 == 0) out.insert(out.begin(), ',');
    out.insert(out.begin(), *it);
    ++k;
  }
  return n < 0 ? "-" + out : out;
}

PickerController::PickerController(Codes& codes, const CodeTableDef& def, int mode, int level, bool allowMaintenance,
                                   std::string startText)
    : codes_(codes),
      def_(def),
      mode_(mode),
      level_(level),
      allow_(allowMaintenance) {
  // Starts false, so a cancel leaves the picker not accepted.
  setVar("LPACCEPT", Value::logical(false));
  // The start text is padded to kPickerTextWidth; a longer text stays as it is.
  setVar("CGET1", Value(padded(std::move(startText), kPickerTextWidth)));
  setVar("CGET2", Value(std::string(kPickerTextWidth, ' ')));
  dbf::Area& a = codes_.runtime().tables().current();
  alias_ = a.alias();
  rows_ = std::make_unique<kit::TableRows>(
      codes_.runtime().tables(), alias_,
      std::vector<kit::TableColumn>{{codeHeader(), "CODE"}, {nameHeader(), "NAME"}});
  model_ = std::make_unique<kit::BrowseModel>(*rows_, 10);
  kit::BrowseColors colors;
  // The text colour of each row follows its deletion mark through SELCOLOR.
  colors.text = [](bool deleted) { return kit::fromWindowsColor(SELCOLOR(deleted)); };
  model_->setColors(colors);
  browse_ = std::make_unique<kit::ModelBrowse>(*model_);
  // Set to the initial blank search, so leaving an untouched search entry runs no search.
  lastSearched_ = searchText();
  searchMissed_ = false;
  // Keeping the previous picker lets pickers nest; the destructor puts it back.
  previousActive_ = codes_.activePicker();
  codes_.setActivePicker(this);
}

PickerController::~PickerController() { codes_.setActivePicker(previousActive_); }

std::string PickerController::codeText() const { return codes_.runtime().vars().text("CGET1"); }
std::string PickerController::searchText() const { return codes_.runtime().vars().text("CGET2"); }
void PickerController::setVar(const char* name, Value value) {
  codes_.runtime().vars().declarePublic(name, std::move(value));
}
void PickerController::setCodeText(std::string text) { setVar("CGET1", Value(std::move(text))); }
void PickerController::setSearchText(std::string text) { setVar("CGET2", Value(std::move(text))); }
void PickerController::setEntryControls(ObjectPtr code, ObjectPtr search) {
  setVar("OGET1", Value(std::move(code)));
  setVar("OGET2", Value(std::move(search)));
}
bool PickerController::accepted() const { return codes_.runtime().vars().logical("LPACCEPT"); }

std::string PickerController::title() const { return codes_.label(def_.caption); }
std::string PickerController::codeHeader() const { return codes_.label(def_.caption); }
std::string PickerController::nameHeader() const { return codes_.label(def_.pickerNameHeader); }

dbf::Area* PickerController::area() {
  dbf::Workspace& ws = codes_.runtime().tables();
  dbf::Area* a = ws.area(alias_);
  if (a) ws.select(a->number());
  return a;
}

void PickerController::redraw() {
  if (onRedraw) onRedraw();
}

void PickerController::close() {
  closed_ = true;
  if (onClose) onClose();
}

std::string PickerController::recordCountText() {
  dbf::Area* a = area();
  // With no area the count shows 0.
  long n = a ? a->recCount() : 0;
  return codes_.label("MMESS_RECORD", "Record") + " " + groupedCount(n);
}

// Opening positions the browse on the start text.
void PickerController::opened() { CFILTER(); }

bool PickerController::CFILTER() {
  dbf::Area* a = area();
  if (!a) return true;
  const long remembered = a->recNo();
  // The entry is upper-cased and repadded before the seek, and the redraw shows the corrected
  // text.
  setCodeText(padded(upperAscii(codeText()), kPickerTextWidth));
  redraw();
  // The seek uses the trimmed text, not the padded entry.
  codeMissed_ = !a->seekBytes(trimBlanks(codeText()));
  if (codeMissed_) {
    a->goTo(remembered);
    codes_.runtime().messages().info(codes_.label("MMESS_NOTFOUND", "File Not Found"),
                                     codes_.label("MMENU_TABLE", "Code Table"));
  }
  browse_->refresh();
  return true;
}

// Searches only when the text has changed since the last search.
bool PickerController::leaveSearchEntry() { return searchText() == lastSearched_ ? true : CSEARCH(); }

bool PickerController::CSEARCH() {
  // Recorded before the early returns, so a blank text also counts as searched.
  lastSearched_ = searchText();
  const std::string text = upperAscii(trimBlanks(searchText()));
  if (text.empty()) return true;
  dbf::Area* a = area();
  if (!a) return true;
  const std::string prefix = upperAscii(trimBlanks(codeText()));
  const int code = a->fieldIndex("CODE");
  const int name = a->fieldIndex("NAME");
  const long remembered = a->recNo();
  // The scan starts at the row after the current one, so searching again steps on to the next
  // match.
  a->skip(1);
  auto rowCode = [&] { return code >= 0 ? a->getChar(code) : std::string(); };
  // The search stops at eof, at the first row whose code no longer starts with the prefix, or at a
  // row whose upper-cased code plus name contains the text. Row and text are both upper-cased, so
  // case does not matter.
  while (!a->eof() && rowCode().starts_with(prefix) &&
         upperAscii(rowCode() + (name >= 0 ? a->getChar(name) : std::string())).find(text) == std::string::npos) {
    a->skip(1);
  }
  // Running out of prefix rows counts as a miss, just as eof does.
  searchMissed_ = a->eof() || !rowCode().starts_with(prefix);
  if (searchMissed_) {
    codes_.runtime().messages().alert(codes_.label("MMESS_NOTFOUND", "File Not Found"),
                                      codes_.label("MMENU_TABLE", "Code Table"));
    a->goTo(remembered);
  }
  browse_->refresh();
  return true;
}

void PickerController::CGOTOP(int where) {
  if (!area()) return;
  if (where == 0) browse_->goTop(); else browse_->goBottom();
  browse_->refresh();
}

void PickerController::CSELECT(int /*origin*/) {
  dbf::Area* a = area();
  if (!a) return;
  // A row marked deleted can never be chosen, in any mode.
  if (!a->eof() && a->deleted()) {
    codes_.runtime().messages().info(codes_.label("MMESS_DELDATA", "Mark Deleted Data!"),
                                     codes_.label("MMENU_TABLE", "Code Table"));
    return;
  }
  // In maintenance mode selecting a row opens it for edit instead of accepting it.
  if (mode_ == kMaintenance) {
    if (editEnabled()) edit();
    return;
  }
  // On an empty table there is nothing to accept.
  if (a->eof()) return;
  setVar("LPACCEPT", Value::logical(true));
  close();
}

void PickerController::enterKey(Focus focus) {
  // After a miss the highlighted row is not what was typed: Enter takes
  // nothing and the picker stays open on the typed text.
  if (focus == Focus::CodeEntry) {
    CFILTER();
    if (codeMissed_) return;
  }
  if (focus == Focus::SearchEntry) {
    leaveSearchEntry();
    if (searchMissed_) return;
  }
  CSELECT(0);
}

void PickerController::ok() {
  setVar("LPACCEPT", Value::logical(true));
  close();
}

// The buttons' rules hold also when the actions are called directly.
void PickerController::append() {
  if (!appendEnabled() || !area()) return;
  codes_.CEDIT(browse_.get(), true, def_.number);
  redraw();  // the record count
}

void PickerController::edit() {
  if (!editEnabled() || !area()) return;
  codes_.CEDIT(browse_.get(), false, def_.number);
  redraw();
}

void PickerController::remove() {
  if (!deleteEnabled() || !area()) return;
  codes_.CDELETE(browse_.get(), def_.number, "");
  redraw();
}

// Cancel closes without touching LPACCEPT, which is still false unless a select or OK set it.
void PickerController::cancel() { close(); }

}  // namespace wb::codes
