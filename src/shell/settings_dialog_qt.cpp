/*
 * Builds the Qt form for the settings dialog over the controller's edit() values: a tab widget
 * with four pages holding picture-checked entries and choice boxes. The shown page and the focus
 * are kept in step both ways. A tab click asks the form to move the focus, and a focus change
 * selects the page of the focused control. Closing by any route must pass the closing check. After
 * the run, collect() copies every control back into edit() for the controller's finish().
 */
#include "shell/settings_dialog_qt.h"

#include <QLabel>
#include <algorithm>
#include <QMouseEvent>
#include <QTabBar>

namespace wb {

namespace {

// The length is passed explicitly, so the whole string is converted and is not cut at a null byte.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// setAutoFillBackground is needed for the Window colour of the palette to be painted behind the
// widget at all.
void paint(QWidget* w, QColor background) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, background);
  p.setColor(QPalette::WindowText, Qt::black);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

SettingsDialog::SettingsDialog(SettingsDialogController& controller, QWidget* parent)
    : kit::FormDialog(controller.label("MSUB1_VARIABLE", "Variable Setting"),
                      kit::DialogGeometry().extent(0, 0, 300, 480), kit::DialogGeometry(), parent),
      c_(controller) {
  paint(this, QColor(191, 191, 191));
  tabs_ = new QTabWidget(this);
  tabs_->setGeometry(kit::DialogGeometry::toQRect(geometry().control(5, 5, 230, 110)));
  tabs_->setFocusPolicy(Qt::NoFocus);
  tabs_->tabBar()->setFocusPolicy(Qt::NoFocus);
  // Presses on the tab bar go through eventFilter first, so a click cannot switch pages past an
  // entry's check.
  tabs_->tabBar()->installEventFilter(this);
  const SettingsEdit& e = c_.edit();

  QWidget* path = page("MDIAL_PATH", "Path");
  const char* folderCaptions[4] = {"Code Table", "Program", "BackUp", "Work Area"};
  const std::string* folderValues[4] = {&e.tableFolder, &e.programFolder, &e.backupFolder, &e.workFolder};
  for (int i = 0; i < 4; ++i) {
    const double row = 10 + 15 * i;
    captionOn(path, folderCaptions[i], row, 20, 50);
    // The entry length is kFolderLength, or the stored folder's length when that is longer, so a
    // stored value is never cut. For example, a 250-character folder gives an entry 250 long.
    const std::size_t len = std::max<std::size_t>(SettingsDialogController::kFolderLength, folderValues[i]->size());
    folders_[i] = entryOn(path, "folder" + std::to_string(i), row, 70, 130, "@!S30", *folderValues[i], len,
                          [](const std::string& v) { return SettingsDialogController::folderOk(v); });
  }

  QWidget* number = page("MDIAL_NUMBER", "Ticket No.");
  captionOn(number, c_.label("MDIAL_TICKET", "Number"), 25, 60, 50);
  // The counter entry takes as many digits as the CSNO field is wide. It has no check of its own.
  counter_ = entryOn(number, "counter", 25, 110, 60, "@9", e.counter, static_cast<std::size_t>(c_.counterWidth()), {});

  // -1 means the stored value is not among the choices; choiceOn then leaves the box empty, and
  // the close check refuses until one is picked.
  auto indexOf = [](const std::vector<std::string>& choices, const std::string& v) {
    for (std::size_t i = 0; i < choices.size(); ++i)
      if (choices[i] == v) return static_cast<int>(i);
    return -1;
  };
  auto chosen = [](QComboBox* b) { return b->currentIndex() >= 0; };

  // A stored port that is none of the numbers (a device path such as
  // /dev/ttyUSB0 or a pseudo-terminal) is offered as one more choice, shown
  // and kept unless the operator picks another.
  std::vector<std::string> ports = SettingsDialogController::portChoices();
  if (!e.port.empty() && !SettingsDialogController::oneOf(e.port, ports)) ports.push_back(e.port);
  QWidget* comm = page("MDIAL_COMM", "Communication");
  captionOn(comm, "Comm.Port", 10, 50);
  port_ = choiceOn(comm, "port", 10, 110, ports, indexOf(ports, e.port), chosen);
  // A device path is longer than a port number: the box grows to show it
  // whole, as far as the page reaches.
  port_->ensurePolished();
  // The width needed is (size hint + 1) / 2, and the box widens only past the default 40. It is
  // capped at 230 - 110 - 6 to stay inside the tabs. For example, a hint of 150 gives 75.5, and a
  // hint of 300 gives 150.5, capped to 114.
  if (const double need = (port_->sizeHint().width() + 1) / 2; need > 40)
    port_->setGeometry(kit::DialogGeometry::toQRect(geometry().control(10, 110, std::min(need, 230.0 - 110 - 6), 12)));
  captionOn(comm, "BaudRate", 25, 50);
  baud_ = choiceOn(comm, "baud", 25, 110, SettingsDialogController::baudChoices(),
                   indexOf(SettingsDialogController::baudChoices(), e.baud), chosen);
  captionOn(comm, "Line Feed", 40, 50);
  lineFeed_ = entryOn(comm, "linefeed", 40, 110, 40, "99999", e.lineFeed, 0, {});
  captionOn(comm, "Auto Print", 55, 50);
  autoPrint_ = entryOn(comm, "autoprint", 55, 110, 40, "!!", e.autoPrint, 0,
                       [](const std::string& v) { return SettingsDialogController::autoPrintOk(v); });

  QWidget* misc = page("MDIAL_MISC", "Miscellaneous");
  captionOn(misc, "Language", 10, 50);
  // Language 1..9 maps to index 0..8. A language of 0 gives index -1 and no selection.
  language_ = choiceOn(misc, "language", 10, 110, SettingsDialogController::languageChoices(), e.language - 1, chosen);
  captionOn(misc, "Page Length", 25, 50);
  pageLength_ = entryOn(misc, "pagelength", 25, 110, 40, "99999", e.pageLength, 0, {});
  // Checks the shown text rather than the index, so an empty box fails.
  auto yesNo = [](QComboBox* b) {
    return SettingsDialogController::oneOf(b->currentText().toStdString(), SettingsDialogController::yesNoChoices());
  };
  captionOn(misc, "Print Preview", 40, 50);
  preview_ = choiceOn(misc, "preview", 40, 110, SettingsDialogController::yesNoChoices(),
                      indexOf(SettingsDialogController::yesNoChoices(), e.preview), yesNo);
  captionOn(misc, "Carry On", 55, 50);
  carry_ = choiceOn(misc, "carry", 55, 110, SettingsDialogController::yesNoChoices(),
                    indexOf(SettingsDialogController::yesNoChoices(), e.carry), yesNo);

  // Escape and the close box end the dialog as well, through the closing check set below.
  save_ = addButton("save", c_.label("MBUTT_SAVE", "Save"), 125, 100, 40, 16,
                    [this] { end(kit::FormResult::Accepted); });

  // A page changed from the keyboard (Ctrl+Tab) moves the focus there the
  // same way; a refused entry brings its own page back.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    // Nothing to do when the focus already sits on the newly shown page. Otherwise the focus moves
    // to that page's first control; if the entry being left refuses, the previous page comes back.
    int p = pageOf(form().focused());
    if (p < 0 || p == index) return;
    for (auto& [id, page] : controlPages_)
      if (page == index) {
        if (!form().requestFocus(id)) tabs_->setCurrentIndex(p);
        return;
      }
  });

  // Escape and the close box save as Save does, so the entry being edited
  // must hold a value its check accepts first.
  // A choice list whose setting was none of its choices must be set too.
  // A refused close always says which control holds it back.
  form().setClosingCheck([this] {
    // Taken before the check, so the refusal names the control being left.
    const int focused = form().focused();
    if (!form().checkFocused()) {
      c_.closeRefused(captionOf(focused));
      return false;
    }
    // The choice boxes are checked in the order they were created. The first one failing takes the
    // focus and is named in the message.
    for (auto& [id, ok] : choiceChecks_)
      if (!ok()) {
        form().requestFocus(id);
        c_.closeRefused(captionOf(id));
        return false;
      }
    return true;
  });
  // The page that holds the focused control is the one shown.
  auto shown = form().onFocusChanged;
  // Wraps the form's existing handler, which still runs after the page has been switched.
  form().onFocusChanged = [this, shown](int id) {
    int p = pageOf(id);
    if (p >= 0 && tabs_->currentIndex() != p) tabs_->setCurrentIndex(p);
    if (shown) shown(id);
  };
}

// Child widgets such as the tab bar are deleted only after this destructor, so the filter is
// removed while this object is still whole.
SettingsDialog::~SettingsDialog() { tabs_->tabBar()->removeEventFilter(this); }

QWidget* SettingsDialog::page(const std::string& labelName, const char* english) {
  auto* w = new QWidget;
  paint(w, QColor(200, 200, 200));
  tabs_->addTab(w, qs(c_.label(labelName, english)));
  return w;
}

// Reparents the control onto its page and records which page holds it, for pageOf and the tab
// handling.
void SettingsDialog::place(QWidget* page, QWidget* w, double row, double column, double width, double height) {
  w->setParent(page);
  w->setGeometry(kit::DialogGeometry::toQRect(geometry().control(row, column, width, height)));
  w->show();
  controlPages_.emplace_back(idOf(w), tabs_->indexOf(page));
  // Relies on captionOn having been called just before this control was created.
  captions_[idOf(w)] = lastCaption_;  // each control follows its caption
}

std::string SettingsDialog::captionOf(int controlId) const {
  auto it = captions_.find(controlId);
  return it == captions_.end() ? std::string() : it->second;
}

void SettingsDialog::captionOn(QWidget* page, const std::string& text, double row, double column, double width) {
  lastCaption_ = text;
  auto* l = new QLabel(qs(text), page);
  l->setGeometry(kit::DialogGeometry::toQRect(geometry().control(row, column, width, 12)));
}

kit::PictureEdit* SettingsDialog::entryOn(QWidget* page, const std::string& name, double row, double column,
                                          double width, const std::string& picture, const std::string& value,
                                          std::size_t length, std::function<bool(const std::string&)> check) {
  kit::EditBuffer buffer(kit::Picture::parse(picture), length);
  buffer.setValue(value);
  kit::PictureEdit* e = addEntry(name, row, column, width, 12, std::move(buffer));
  // The check reads the entry's current value each time the form asks for it.
  if (check) form().setCheck(idOf(e), [e, check] { return check(e->value()); });
  place(page, e, row, column, width, 12);
  return e;
}

QComboBox* SettingsDialog::choiceOn(QWidget* page, const std::string& name, double row, double column,
                                    const std::vector<std::string>& choices, int selected,
                                    std::function<bool(QComboBox*)> check) {
  auto* box = new QComboBox;
  for (const auto& c : choices) box->addItem(qs(c));
  // An out-of-range index leaves the box with no current item.
  box->setCurrentIndex(selected >= 0 && selected < box->count() ? selected : -1);
  box->setMaxVisibleItems(6);  // a drop-down of 90 control units
  addOther(name, box, row, column, 40, 12);
  choiceChecks_.emplace_back(idOf(box), [box, check] { return check(box); });
  place(page, box, row, column, 40, 12);
  return box;
}

int SettingsDialog::pageOf(int controlId) const {
  for (auto& [id, p] : controlPages_)
    if (id == controlId) return p;
  return -1;
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* event) {
  // A click on a tab moves the focus to the page's first control, which asks
  // the check of the entry being left; a failing entry keeps its page shown.
  if (watched == tabs_->tabBar() && event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    int index = tabs_->tabBar()->tabAt(me->position().toPoint());
    if (index >= 0 && index != tabs_->currentIndex()) {
      for (auto& [id, p] : controlPages_)
        if (p == index) {
          form().requestFocus(id);
          break;
        }
    }
    // Every press on the tab bar is consumed, so a click never switches pages by itself. The page
    // changes only when the focus moves, through onFocusChanged.
    return true;
  }
  return kit::FormDialog::eventFilter(watched, event);
}

void SettingsDialog::collect() {
  SettingsEdit& e = c_.edit();
  std::string* folderValues[4] = {&e.tableFolder, &e.programFolder, &e.backupFolder, &e.workFolder};
  // Copied however the dialog closed, since the dialog has no cancel.
  for (int i = 0; i < 4; ++i) *folderValues[i] = folders_[i]->value();
  e.counter = counter_->value();
  e.port = port_->currentText().toStdString();
  e.baud = baud_->currentText().toStdString();
  e.lineFeed = lineFeed_->value();
  e.autoPrint = autoPrint_->value();
  // A box with no selection gives index -1, which is stored as language 0.
  e.language = language_->currentIndex() + 1;
  e.pageLength = pageLength_->value();
  e.preview = preview_->currentText().toStdString();
  e.carry = carry_->currentText().toStdString();
}

// collect() runs after run() returns, whatever ended the dialog.
void SettingsDialog::runAndCollect() {
  run();
  collect();
}

void QtSettingsView::show(SettingsDialogController& controller) {
  SettingsDialog dlg(controller, parent_);
  dlg.runAndCollect();
}

}  // namespace wb
