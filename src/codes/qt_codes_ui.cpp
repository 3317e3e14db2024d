/*
 * Builds the Qt dialogs for the code-table picker, the record editors, the password and permission
 * editors and the permission legend on kit::FormDialog, and runs each one modally from QtCodesUi.
 * Every dialog copies its entries' texts into its controller with pull() before a check, button or
 * key reaches the controller, so the controller acts on what was typed. The picker also writes the
 * controller's state back with push() whenever the controller asks for a redraw. Save buttons move
 * focus to the entry the controller names as failed, and otherwise close the dialog through end()
 * with Accepted or Cancelled.
 */
#include "codes/qt_codes_ui.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

#include "shell/memvars_sink.h"
#include "shell/startup.h"

namespace wb::codes {

namespace {

// One default geometry shared by every dialog here; each dialog passes it to FormDialog together
// with the size it asks of it.
const kit::DialogGeometry kGeometry;

// The byte count is passed explicitly, so the whole std::string is converted and not only the part
// before a zero byte.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// An entry control as the expressions see it (OGET1, OGET2).
class EntryObject final : public ObjectHandle {
 public:
  // Expressions reading OGET1 or OGET2 see an object of class TGET; this handle holds no widget.
  std::string className() const override { return "TGET"; }
};

// A free-text buffer of the field's width. A width of zero or less becomes 1, so a field whose
// width(field) is 0 still gets a one-character entry.
kit::EditBuffer freeText(int width, const char* picture = "") {
  return kit::EditBuffer(kit::Picture::parse(picture), static_cast<std::size_t>(width > 0 ? width : 1));
}

}  // namespace

// ---- Picker ----

PickerDialog::PickerDialog(PickerController& picker, const QFont& font, QWidget* parent)
    : kit::FormDialog(picker.title(), kGeometry.size(606, 490), kGeometry, parent), picker_(picker) {
  setFont(font);
  // The grid shows the controller's browse model. The controller owns that model and outlives this
  // dialog, which runPicker keeps on its stack.
  view_ = new kit::BrowseView(&picker_.model());
  view_->horizontalHeader()->setStyleSheet(
      "QHeaderView::section { color: rgb(255,255,255); background-color: rgb(255,0,0); border: 1px outset; }");
  addOther("browse", view_, 20, 2, 300, 200);
  view_->setColumnWidth(0, 150);
  view_->setColumnWidth(1, 200);
  // The controller moves focus into the grid through this hook. The destructor clears it, because
  // it captures this dialog.
  picker_.browse().onFocus = [this] { view_->setFocus(Qt::OtherFocusReason); };
  // A double click or activation on a row first copies both entries in, then selects with origin
  // 1.
  connect(view_, &kit::BrowseView::activatedRow, this, [this] {
    pull();
    picker_.CSELECT(1);
  });

  addText(picker_.label("MDIAL_CODE", "Code"), 5, 15, 30, 12);
  // The code entry upper-cases its text (@!) and is as wide as CGET1. Its check copies both
  // entries in and returns CFILTER's verdict.
  code_ = addEntry("code", 5, 40, 80, 12, kit::EditBuffer(kit::Picture::parse("@!"), kPickerTextWidth), [this] {
    pull();
    return picker_.CFILTER();
  });
  addText(picker_.label("MBUTT_SEARCH", "Search"), 5, 125, 30, 12);
  // The search entry's check copies both entries in and returns leaveSearchEntry's verdict.
  search_ = addEntry("search", 5, 150, 90, 12, kit::EditBuffer(kit::Picture{}, kPickerTextWidth), [this] {
    pull();
    return picker_.leaveSearchEntry();
  });
  // The controller keeps these as OGET1 and OGET2. They are made before any check can run.
  picker_.setEntryControls(std::make_shared<EntryObject>(), std::make_shared<EntryObject>());
  // Each button is stored by name and copies both entries into the controller before its action,
  // so the action sees the current texts.
  auto add = [this](const std::string& name, const std::string& text, double row, double col, double width,
                    std::function<void()> action) {
    buttons_[name] = addButton(name, text, row, col, width, 12, [this, action] {
      pull();
      action();
    });
  };
  add("search", picker_.label("MBUTT_SEARCH", "Search"), 5, 250, 35, [this] { picker_.CSEARCH(); });
  // Clicked from the search entry, the button is that entry's search: the
  // entry's check does not search first.
  form().setActsForEntry(idOf(buttons_["search"]), idOf(search_));
  add("ok", picker_.label("MBUTT_OK", "OK"), 225, 10, 30, [this] { picker_.ok(); });
  add("append", picker_.label("MBUTT_ADD", "Append"), 225, 45, 30, [this] { picker_.append(); });
  add("edit", picker_.label("MBUTT_EDIT", "Edit"), 225, 80, 30, [this] { picker_.edit(); });
  add("delete", picker_.label("MBUTT_DEL", "Delete"), 225, 115, 30, [this] { picker_.remove(); });
  // CGOTOP takes 0 for the first row and 1 for the last.
  add("top", picker_.label("MBUTT_TOP", "Top"), 225, 150, 30, [this] { picker_.CGOTOP(0); });
  add("bottom", picker_.label("MBUTT_BOTTOM", "Bottom"), 225, 185, 30, [this] { picker_.CGOTOP(1); });
  // Append, Edit and Delete also need maintenance allowed and levels 3, 4 and 5. At level 4, for
  // example, Append and Edit are on and Delete is off.
  buttons_["append"]->setEnabled(picker_.appendEnabled());
  buttons_["edit"]->setEnabled(picker_.editEnabled());
  buttons_["delete"]->setEnabled(picker_.deleteEnabled());
  count_ = addText("", 225, 230);

  // From here on a redraw rewrites the code entry and the record count. The search entry is never
  // written back, so its typed text stays.
  picker_.onRedraw = [this] { push(); };
  // The dialog's result follows LPACCEPT as the controller reports it through accepted().
  picker_.onClose = [this] { end(picker_.accepted() ? kit::FormResult::Accepted : kit::FormResult::Cancelled); };
  // Shows the starting code text and count before the dialog opens.
  push();
}

// The controller lives on after this dialog, so each callback that captures this dialog is
// cleared.
PickerDialog::~PickerDialog() {
  picker_.onRedraw = nullptr;
  picker_.onClose = nullptr;
  picker_.browse().onFocus = nullptr;
}

QPushButton* PickerDialog::button(const std::string& name) const {
  auto it = buttons_.find(name);
  return it == buttons_.end() ? nullptr : it->second;
}

void PickerDialog::pull() {
  picker_.setCodeText(code_->value());
  picker_.setSearchText(search_->value());
}

// The label is resized because the count text changes length, for example from "9" to "1,234".
void PickerDialog::push() {
  code_->setValue(picker_.codeText());
  count_->setText(qs(picker_.recordCountText()));
  count_->adjustSize();
}

// Maps the form's focused control to the part the controller knows; buttons and anything else are
// Other. form() is non-const, hence the const_cast.
PickerController::Focus PickerDialog::focusedPart() const {
  const int id = const_cast<PickerDialog*>(this)->form().focused();
  QWidget* w = widget(id);
  if (w == code_) return PickerController::Focus::CodeEntry;
  if (w == search_) return PickerController::Focus::SearchEntry;
  if (w == view_) return PickerController::Focus::Browse;
  return PickerController::Focus::Other;
}

// Return and keypad Enter never reach FormDialog's own key handling; every other key does.
void PickerDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Enter is the selection everywhere in the dialog.
    pull();
    picker_.enterKey(focusedPart());
    return;
  }
  kit::FormDialog::keyPressEvent(e);
}

// The opening check runs on the first show only. The zero-time timer defers it until the show
// event has finished.
void PickerDialog::showEvent(QShowEvent* e) {
  kit::FormDialog::showEvent(e);
  if (openedOnce_) return;
  openedOnce_ = true;
  QTimer::singleShot(0, this, [this] {
    pull();
    picker_.opened();
  });
}

// ---- Editors ----

EditorDialog::EditorDialog(EditorController& editor, Codes& codes, const QFont& font, QWidget* parent)
    : kit::FormDialog(editor.title(), kGeometry.size(400, editor.table().dialogHeight), kGeometry, parent),
      editor_(editor) {
  setFont(font);
  // Adds an optional caption and an entry seeded with the controller's value. The check copies
  // every entry in before asking the controller. entries_ keeps the order in which fields were
  // added, CODE first.
  auto addField = [this](const std::string& field, double row, const std::string& caption, const char* picture) {
    if (!caption.empty()) addText(caption, row, 20);
    kit::PictureEdit* e = addEntry(field, row, 70, 120, 12, freeText(editor_.width(field), picture), [this, field] {
      pull();
      return editor_.check(field);
    });
    e->setValue(editor_.value(field));
    entries_.emplace_back(field, e);
  };
  addField("CODE", 10, codes.label("MDIAL_CODE", "Code"), "@!");
  // Then one entry per editor row of the table, placed on the row it names.
  for (const EditorRow& r : editor_.table().editorRows) addField(r.field, r.row, codes.label(r.caption), "");

  // When save names a failed field, focus moves to that field's entry and the dialog stays open. A
  // name without an entry leaves focus where it is.
  auto save = [this] {
    pull();
    if (std::optional<std::string> failed = editor_.save()) {
      if (kit::PictureEdit* e = entry(*failed)) form().requestFocus(idOf(e));
      return;
    }
    end(kit::FormResult::Accepted);
  };
  auto cancel = [this] {
    editor_.cancel();
    end(kit::FormResult::Cancelled);
  };
  const double row = editor_.table().buttonRow;
  // Tables with credential buttons get Password and Permission between Save and Cancel; all other
  // tables get only Save and Cancel.
  if (editor_.credentialButtons()) {
    buttons_["save"] = addButton("save", codes.label("MBUTT_SAVE", "Save"), row, 20, 35, 12, save);
    buttons_["password"] = addButton("password", codes.label("MBUTT_PASS", "Password"), row, 65, 35, 12,
                                     [this] { editor_.password(); });
    buttons_["permission"] = addButton("permission", codes.label("MBUTT_AUTH", "Permission"), row, 110, 35, 12,
                                       [this] { editor_.permissions(); });
    buttons_["cancel"] =
        addButton("cancel", codes.label("MBUTT_CANCEL", "Cancel"), row, 155, 35, 12, cancel, kit::ButtonRole::Cancel);
  } else {
    buttons_["save"] = addButton("save", codes.label("MBUTT_SAVE", "Save"), row, 50, 30, 12, save);
    buttons_["cancel"] =
        addButton("cancel", codes.label("MBUTT_CANCEL", "Cancel"), row, 110, 30, 12, cancel, kit::ButtonRole::Cancel);
  }
}

// A linear search over the entries in order; nullptr when no entry has that field.
kit::PictureEdit* EditorDialog::entry(const std::string& field) const {
  for (auto& [f, e] : entries_)
    if (f == field) return e;
  return nullptr;
}

QPushButton* EditorDialog::button(const std::string& name) const {
  auto it = buttons_.find(name);
  return it == buttons_.end() ? nullptr : it->second;
}

void EditorDialog::pull() {
  for (auto& [field, e] : entries_) editor_.setValue(field, e->value());
}

// ---- Password ----

PasswordDialog::PasswordDialog(PasswordController& editor, Codes& codes, const QFont& font, QWidget* parent)
    : kit::FormDialog(editor.title(), kGeometry.size(280, 170), kGeometry, parent), editor_(editor) {
  setFont(font);
  // Three masked entries of six characters with picture !!!!!!. Only the first caption comes from
  // the labels.
  const std::string captions[3] = {codes.label("MBUTT_PASS", "Password"), "New Password", "Confirm"};
  const double rows[3] = {10, 25, 40};
  for (int i = 0; i < 3; ++i) {
    addText(captions[i], rows[i], 20);
    // Each entry's check validates only its own text with the static checkEntry, after all three
    // are copied in.
    kit::PictureEdit* e = addEntry("pass" + std::to_string(i), rows[i], 70, 50, 12,
                                   kit::EditBuffer(kit::Picture::parse("!!!!!!")), [this, i] {
                                     pull();
                                     return PasswordController::checkEntry(entries_[static_cast<std::size_t>(i)]->value());
                                   });
    e->setMasked(true);
    entries_.push_back(e);
  }
  addButton("save", codes.label("MBUTT_SAVE", "Save"), 60, 30, 30, 12, [this] {
    pull();
    // save gives the index of the failing entry, 0 to 2, and that entry gets focus. Without one
    // the dialog is accepted.
    if (std::optional<int> failed = editor_.save()) {
      form().requestFocus(idOf(entries_[static_cast<std::size_t>(*failed)]));
      return;
    }
    end(kit::FormResult::Accepted);
  });
  addButton("cancel", codes.label("MBUTT_CANCEL", "Cancel"), 60, 80, 30, 12,
            [this] {
              editor_.cancel();
              end(kit::FormResult::Cancelled);
            },
            kit::ButtonRole::Cancel);
}

// Entries 0, 1 and 2 fill the old password, the new one and its confirmation.
void PasswordDialog::pull() {
  editor_.oldPassword = entries_[0]->value();
  editor_.newPassword = entries_[1]->value();
  editor_.confirm = entries_[2]->value();
}

// ---- Permissions ----

PermissionDialog::PermissionDialog(PermissionController& editor, Codes& codes, const QFont& font, QWidget* parent)
    : kit::FormDialog(editor.title(), kGeometry.size(530, 290), kGeometry, parent), editor_(editor) {
  setFont(font);
  // One single-digit entry per permission position, seeded with the controller's digit there.
  // entries_ is keyed by position, not by order.
  for (const PermissionEntry& pe : PermissionController::entries()) {
    addText(codes.label(pe.caption), pe.row, pe.captionColumn, 100, 12);
    const int pos = pe.position;
    kit::PictureEdit* e =
        addEntry("p" + std::to_string(pos), pe.row, pe.entryColumn, 12, 12, kit::EditBuffer(kit::Picture::parse("9")),
                 [this, pos] {
                   pull();
                   return editor_.check(pos);
                 });
    e->setValue(std::string(1, editor_.digit(pos)));
    entries_[pos] = e;
  }
  addButton("save", codes.label("MBUTT_SAVE", "Save"), 120, 70, 40, 14, [this] {
    pull();
    if (std::optional<int> failed = editor_.save()) {
      form().requestFocus(idOf(entry(*failed)));
      return;
    }
    end(kit::FormResult::Accepted);
  });
  addButton("cancel", codes.label("MBUTT_CANCEL", "Cancel"), 120, 160, 40, 14,
            [this] {
              editor_.cancel();
              end(kit::FormResult::Cancelled);
            },
            kit::ButtonRole::Cancel);
}

kit::PictureEdit* PermissionDialog::entry(int position) const {
  auto it = entries_.find(position);
  return it == entries_.end() ? nullptr : it->second;
}

// An emptied entry is passed as a blank, so setDigit always gets one character.
void PermissionDialog::pull() {
  for (auto& [pos, e] : entries_) {
    std::string v = e->value();
    editor_.setDigit(pos, v.empty() ? ' ' : v[0]);
  }
}

// ---- Legend ----

LegendDialog::LegendDialog(Codes& codes, const QFont& font, QWidget* parent)
    : kit::FormDialog(codes.label("MBUTT_AUTH", "Permission"), kGeometry.size(350, 290), kGeometry, parent) {
  setFont(font);
  // Seven fixed rows, 15 apart; legend line i goes on rows[i].
  const double rows[7] = {10, 25, 40, 55, 70, 85, 100};
  for (std::size_t i = 0; i < legendLines().size(); ++i) addText(legendLines()[i], rows[i], 15);
  addButton("ok", codes.label("MBUTT_OK", "OK"), 120, 70, 30, 12, [this] { end(kit::FormResult::Accepted); });
}

// ---- The UI ----

QFont QtCodesUi::font() const {
  if (!codes_) return QFont();
  MemVarsSink sink(codes_->runtime().vars());
  return systemFont(sink);
}

// The picker does not need codes_; without it the picker is still shown, in the default font.
void QtCodesUi::runPicker(PickerController& picker) {
  PickerDialog dlg(picker, font(), parent_);
  dlg.run();
}

void QtCodesUi::runEditor(EditorController& editor) {
  // Without attached Codes no dialog is shown and the controller is left untouched; the same holds
  // for the password, permission and legend dialogs.
  if (!codes_) return;
  EditorDialog dlg(editor, *codes_, font(), parent_);
  dlg.run();
}

void QtCodesUi::runPassword(PasswordController& editor) {
  if (!codes_) return;
  PasswordDialog dlg(editor, *codes_, font(), parent_);
  dlg.run();
}

void QtCodesUi::runPermission(PermissionController& editor) {
  if (!codes_) return;
  PermissionDialog dlg(editor, *codes_, font(), parent_);
  dlg.run();
}

void QtCodesUi::showLegend() {
  if (!codes_) return;
  LegendDialog dlg(*codes_, font(), parent_);
  dlg.run();
}

}  // namespace wb::codes
