#include "codes/editors.h"

#include "codes/credentials.h"
#include "data/failure_notice.h"
#include "shell/permission.h"

namespace wb::codes {

namespace {
// A write that failed without a fault of the engine telling why.
constexpr const char* kNotWrittenText = "Not written! The table stays as it was.";

std::string padTo(std::string text, int width) {
  if (width > 0 && text.size() < static_cast<std::size_t>(width)) text.append(static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}
}  // namespace

EditorController::EditorController(Codes& codes, const CodeTableDef& def, BrowseTarget* browse, bool add)
    : codes_(codes), def_(def), browse_(browse), add_(add) {
  dbf::Area& a = codes_.runtime().tables().current();
  alias_ = a.alias();
  remembered_ = a.recNo();
  if (add_) {
    a.goBottom();
    if (!a.eof()) a.skip(1);
  }
  for (const std::string& f : def_.ownedFields()) {
    int i = a.fieldIndex(f);
    widths_[f] = i >= 0 ? a.fields()[static_cast<std::size_t>(i)].width : 0;
    values_[f] = i >= 0 ? a.getChar(i) : std::string();
  }
  oldCode_ = values_["CODE"];
}

dbf::Area* EditorController::area() {
  dbf::Workspace& ws = codes_.runtime().tables();
  dbf::Area* a = ws.area(alias_);
  if (a) ws.select(a->number());
  return a;
}

std::string EditorController::title() const {
  std::string mode = add_ ? codes_.label("MBUTT_ADD", "Append") : codes_.label("MBUTT_EDIT", "Edit");
  return mode + " : " + codes_.label(def_.caption);
}

std::string EditorController::value(const std::string& field) const {
  auto it = values_.find(field);
  return it == values_.end() ? std::string() : it->second;
}

int EditorController::width(const std::string& field) const {
  auto it = widths_.find(field);
  return it == widths_.end() ? 0 : it->second;
}

void EditorController::setValue(const std::string& field, const std::string& text) {
  auto it = values_.find(field);
  if (it == values_.end()) return;
  std::string v = field == "CODE" ? upperAscii(text) : text;
  const int w = width(field);
  if (w > 0 && v.size() > static_cast<std::size_t>(w)) v.resize(static_cast<std::size_t>(w));
  it->second = padTo(std::move(v), w);
}

bool EditorController::check(const std::string& field) {
  if (field == "CODE") {
    const std::string code = value("CODE");
    if (isBlank(code)) return false;
    if (def_.codeIsFileName && !codeIsSafeFileName(trimBlanks(code))) {
      codes_.runtime().messages().alert(
          "A code that names a template file cannot hold \"/\", \"\\\", \"..\", \":\" or control characters.",
          codes_.label("MMENU_TABLE", "Code Table"));
      return false;
    }
    if (!area()) return false;
    return codes_.CODCHK(oldCode_, code);
  }
  if (field == "NAME") return !isBlank(value("NAME"));
  return true;
}

std::optional<std::string> EditorController::save() {
  for (const std::string& f : def_.ownedFields()) {
    if (!check(f)) return f;
  }
  switch (write()) {
    case Write::Stored:
      saved_ = true;
      return std::nullopt;
    case Write::Refused:
      return std::nullopt;  // the row is marked: no save of this editor can succeed
    case Write::Failed:
      break;
  }
  // Told once; the editor stays open with what was typed, for a Save again.
  return def_.ownedFields().front();
}

EditorController::Write EditorController::write() {
  dbf::Area* a = area();
  if (!a) return Write::Failed;
  Runtime& rt = codes_.runtime();
  FailureNotice notice(rt);
  const std::string title = codes_.label("MMENU_TABLE", "Code Table");
  // The row to write: the edited one; in add mode a new one, or the one an
  // earlier attempt of this editor appended (saving again never adds twice).
  const long target = add_ ? appended_ : remembered_;
  bool ready = false;
  if (target > 0) {
    a->goTo(target);
    ready = !a->eof() && rt.access().REC_LOCK(0);
  }
  if (add_ && !ready && !notice.told()) {
    ready = rt.access().ADD_REC(0);
    if (ready) appended_ = a->recNo();
  }
  // An edited row is judged as it is now: another station may have marked
  // it since the editor opened, and a marked row takes no edit. (A row that
  // could not be read has been told by its fault.)
  if (!add_ && !notice.told() && (a->eof() || a->deleted())) {
    if (ready) a->unlock();
    notice.tell(codes_.label("MMESS_NOEDIT", "Cannot Edit This Data!"), title);
    return Write::Refused;
  }
  bool ok = ready;
  for (const std::string& f : def_.ownedFields()) {
    int i = a->fieldIndex(f);
    if (ok && i >= 0) ok = a->putChar(i, value(f));
  }
  ok = ok && a->commit();
  if (ready) a->unlock();
  if (ok) return Write::Stored;
  // The appended row may hold the code already: it is this editor's own.
  if (add_ && appended_ > 0) oldCode_ = value("CODE");
  notice.tell(codes_.label(def_.caption) + " : " + codes_.label("MMESS_NOTWRITTEN", kNotWrittenText), title);
  a->goTo(remembered_);
  return Write::Failed;
}

bool EditorController::credentialButtons() const {
  return def_.number == 5 && !add_ && codes_.level(7) >= 6;
}

void EditorController::password() {
  if (!credentialButtons() || !area()) return;
  codes_.PASSUSER();
}

void EditorController::permissions() {
  if (!credentialButtons() || !area()) return;
  codes_.TRUSTEE();
}

void EditorController::finish() {
  dbf::Area* a = area();
  if (!a) return;
  if (saved_) {
    if (add_ && browse_) BROWADJ(codes_.runtime(), *browse_, alias_ + "->code", "");
  } else {
    a->goTo(remembered_);
  }
  if (browse_) browse_->refresh();
}

// ---- Codes: editors, duplicate check, deletion ----

void Codes::CEDIT(BrowseTarget* browse, bool add, int table) {
  const CodeTableDef* def = tableOrMessage(table);
  if (!def) return;
  dbf::Area& a = rt_.tables().current();
  if (!a.isOpen()) return;
  if (!add && (a.eof() || a.deleted())) {
    rt_.messages().info(label("MMESS_NOEDIT", "Cannot Edit This Data!"), label("MMENU_TABLE", "Code Table"));
  } else {
    CEDITn(table, browse, add);
  }
  if (browse) browse->refresh();
}

void Codes::CEDITn(int table, BrowseTarget* browse, bool add) {
  const CodeTableDef* def = tableOrMessage(table);
  if (!def || !rt_.tables().current().isOpen()) return;
  EditorController editor(*this, *def, browse, add);
  ui_.runEditor(editor);
  editor.finish();
}

bool Codes::CODCHK(const std::string& oldCode, const std::string& newCode, int order) {
  dbf::Area& a = rt_.tables().current();
  if (!a.isOpen()) return false;
  const long remembered = a.recNo();
  const int f = a.fieldIndex("CODE");
  const int width = f >= 0 ? a.fields()[static_cast<std::size_t>(f)].width : 0;
  const std::string oldFull = padTo(oldCode, width);
  const std::string newFull = padTo(newCode, width);
  if (oldFull == newFull) return true;
  const int savedOrder = a.orders().controllingNumber();
  a.orders().choose(order);
  // At full width the seek finds only the code itself, not a longer one
  // that begins with it.
  bool found = a.seekBytes(newFull);
  a.orders().choose(savedOrder > 0 ? savedOrder : 1);
  a.goTo(remembered);
  if (found) {
    rt_.messages().alert(label("MMESS_DUPLICATE", "Already Have This Data!"), label("MMENU_TABLE", "Code Table"));
    return false;
  }
  return true;
}

void Codes::CDELETE(BrowseTarget* browse, int /*table*/, const std::string& /*code*/) {
  dbf::Area& a = rt_.tables().current();
  if (!a.isOpen()) return;
  const bool marked = !a.eof() && a.deleted();
  const std::string question = marked ? label("MBUTT_RECALL", "Recall") : label("MBUTT_DEL", "Delete");
  if (!rt_.messages().yesNo(question, label("MMESS_CONFIRM", "Confirm To Process!"))) return;
  if (a.eof()) return;  // nothing to mark on an empty table
  // The answer names the state wanted (Delete: marked, Recall: not); it is
  // set on the row as it is once locked, so a change another station made
  // while the question was open is never turned back by a toggle.
  FailureNotice notice(rt_);
  bool ok = rt_.access().REC_LOCK(0);
  if (ok && a.deleted() == marked) ok = a.setDeleted(!marked) && a.commit();
  a.unlock();
  if (!ok) notice.tell(label("MMESS_NOTWRITTEN", kNotWrittenText), label("MMESS_CONFIRM", "Confirm To Process!"));
  if (browse) browse->refresh();
}

}  // namespace wb::codes
