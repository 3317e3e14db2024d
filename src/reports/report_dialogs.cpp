/*
 * Qt side of the report command. QtReportUi puts a ReportChooser in a modal form dialog and
 * returns the chosen record number. It also shows the range dialog, whose entries are seeded from
 * the command variables, checked as focus leaves them, and written back when OK runs REPCREA. Both
 * dialogs use the system font named by CFONT0, CWIDTH0 and CHEIGHT0, and run the optional onShown
 * hook once their event loop turns. A closing flag shared by the range dialog's checks and buttons
 * stops every check once the dialog is ending.
 */
#include "reports/report_dialogs.h"

#include <QHeaderView>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <list>

#include "data/runtime.h"
#include "kit/browse.h"
#include "kit/font.h"
#include "kit/form_dialog.h"
#include "kit/geometry.h"
#include "kit/picture.h"
#include "kit/table_rows.h"
#include "reports/report_text.h"

namespace wb::reports {

namespace {

// Converting with an explicit length means the text need not end at a null.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

std::string label(Runtime& rt, const char* name, const char* english) { return rt.labels().label(name, english); }

// leadingNumber reads only the numeric start of each size variable.
kit::FontSpec systemFont(Runtime& rt) {
  kit::FontSpec f;
  f.face = rt.vars().text("CFONT0");
  f.width = static_cast<int>(leadingNumber(rt.vars().text("CWIDTH0")));
  f.height = static_cast<int>(leadingNumber(rt.vars().text("CHEIGHT0")));
  return f;
}

// A zero-delay single shot runs the hook once dialog.run() has started the event loop. Because the
// widget is the context, the call is dropped if the widget is gone first; an empty hook schedules
// nothing.
void runShown(const std::function<void(QWidget*)>& hook, QWidget* w) {
  if (hook) QTimer::singleShot(0, w, [hook, w] { hook(w); });
}

}  // namespace

long QtReportUi::chooseReport(ReportChooser& chooser) {
  // Only choose sets this, so Esc or the close box leave it false and the method returns 0.
  bool chosen = false;  // outlives the dialog
  kit::DialogGeometry geo;
  kit::FormDialog dialog(label(rt_, "MDIAL_SELECT", "Please Select The Following List!"), geo.extent(0, 0, 460, 488),
                         geo, parent_);
  dialog.setFont(kit::makeQFont(systemFont(rt_)));

  // The view shows the chooser's own model, so Top, Bottom and Search move the row it highlights.
  auto* view = new kit::BrowseView(&chooser.model());
  view->setObjectName("browse");
  view->horizontalHeader()->setStyleSheet(
      "QHeaderView::section { color: rgb(255,255,255); background-color: rgb(0,0,255); border: 1px outset; }");
  view->setColumnWidth(0, 100);
  view->setColumnWidth(1, 200);
  // The chooser can hand focus back to the view; the hook is cleared after run() because the view
  // dies with the dialog.
  chooser.browse().onFocus = [view] { view->setFocus(Qt::OtherFocusReason); };
  auto choose = [&] {
    // With an empty list current() is 0, so OK or Enter still close the dialog but choose nothing.
    chosen = chooser.current() > 0;
    dialog.end(kit::FormResult::Accepted);
  };
  // A double click chooses the row (Enter is bound for the whole dialog below).
  QObject::connect(view, &kit::BrowseView::rowDoubleClicked, &dialog, choose);
  dialog.addOther("browse", view, 2, 2, 240, 200);

  kit::PictureEdit* searchEntry = nullptr;
  dialog.addButton("ok", label(rt_, "MBUTT_OK", "OK"), 210, 10, 30, 12, choose);
  dialog.addButton("top", label(rt_, "MBUTT_TOP", "Top"), 210, 50, 30, 12, [&] { chooser.top(); });
  dialog.addButton("bottom", label(rt_, "MBUTT_BOTTOM", "Bottom"), 210, 90, 30, 12, [&] { chooser.bottom(); });
  QPushButton* search = dialog.addButton("search", label(rt_, "MBUTT_SEARCH", "Search"), 210, 130, 30, 12,
                                         [&] { chooser.search(searchEntry->value()); });
  // The leave check searches when the text changed and always lets the focus move on.
  searchEntry = dialog.addEntry("searchText", 210, 170, 60, 12, kit::EditBuffer({}, 100), [&] {
    chooser.leaveSearchEntry(searchEntry->value());
    return true;
  });
  // The entry starts as 100 blanks, the buffer's full width.
  searchEntry->setValue(std::string(100, ' '));
  // Clicked from the search entry, Search is that entry's search.
  dialog.form().setActsForEntry(dialog.idOf(search), dialog.idOf(searchEntry));

  // Enter chooses the current row from any control, without running the entry's check.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* sc = new QShortcut(QKeySequence(key), &dialog);
    // A window shortcut fires from whichever child of the dialog has focus.
    sc->setContext(Qt::WindowShortcut);
    QObject::connect(sc, &QShortcut::activated, choose);
  }
  runShown(onShown, &dialog);
  dialog.run();
  chooser.browse().onFocus = nullptr;
  return chosen ? chooser.current() : 0;
}

void QtReportUi::showRanges(ReportCommand& command, int form) {
  // Declared before the dialog, so that they outlive it and its checks.
  bool closing = false;
  // std::list never moves its elements on emplace_back, so the slot pointer each check keeps stays
  // valid. The check is built before its entry exists and reaches the entry through that slot,
  // which is filled right after addEntry.
  std::list<kit::PictureEdit*> entrySlots;  // the entries, kept where their checks can reach them
  kit::DialogGeometry geo;
  const bool listing = form == 1;
  kit::FormDialog dialog(label(rt_, "MMENU_REPORT", "Report Section"),
                         listing ? geo.extent(0, 0, 150, 330) : geo.extent(0, 0, 410, 360), geo, parent_);
  dialog.setFont(kit::makeQFont(systemFont(rt_)));
  MemVars& v = rt_.vars();
  const DateFormat dateFormat = rt_.eval().dateFormat();

  struct Bound {
    const char* var;
    kit::PictureEdit* edit;
    bool date;
  };
  std::vector<Bound> bounds;
  auto addRange = [&](double row, double column, const char* var, const char* picture, int table,
                      std::string returnAlias, bool date = false) {
    const Value cur = v.get(var);
    std::string text = date ? dtoc(cur.isDate() ? cur.date() : Date{}, dateFormat) : cur.textOr();
    // A date entry takes digits in the date picture and no date that does
    // not exist, as the maintenance dialogs' date entries do.
    kit::EditBuffer buffer(kit::Picture::parse(date ? kit::datePicture(dateFormat.pattern) : picture),
                           date ? 0 : text.size());
    kit::PictureEdit** slot = &entrySlots.emplace_back(nullptr);
    kit::FormController::Check check;
    if (date) {
      // A date entry keeps the focus until ctod accepts its text, unless the dialog is closing.
      check = [slot, dateFormat, &closing] { return closing || !ctod((*slot)->value(), dateFormat).empty(); };
    } else if (table > 0) {
      // The typed value goes into the variable first, and the look-up may then change it; the
      // result is stored again and shown in the entry. A failed look-up keeps the focus, and with
      // no look-up any code is taken. Entries with table 0 that are not dates get no check.
      check = [this, slot, table, var, returnAlias, &v, &closing] {
        if (closing) return true;  // focus moving while the dialog closes
        std::string value = (*slot)->value();
        v.set(var, Value(value));
        if (!lookup_) return true;
        const bool ok = lookup_->lookup(table, value, var, returnAlias);
        v.set(var, Value(value));
        (*slot)->setValue(value);
        return ok;
      };
    }
    kit::PictureEdit* e = dialog.addEntry(var, row, column, 50, 12, std::move(buffer), check);
    *slot = e;
    e->setValue(text);
    bounds.push_back({var, e, date});
  };

  auto* meter = new QProgressBar(&dialog);
  meter->setRange(0, 100);
  meter->setValue(0);
  // repaint paints the bar at once, because REPCREA runs inside the OK handler without returning
  // to the event loop.
  auto showMeter = [meter](int pct) {
    meter->setValue(pct);
    meter->repaint();
  };

  double buttonRow, w, h, printerCol, okCol, cancelCol;
  if (listing) {
    dialog.addText(label(rt_, "MDIAL_CODE", "Code"), 10, 10);
    const int table = command.listedTable();
    const std::string alias = v.text("CFILE");
    // The code listing passes the listed table's name as the return alias, while the weighing rows
    // pass "detail".
    addRange(10, 35, "CCODBEG", "@!", table, alias);
    addRange(10, 95, "CCODEND", "@!", table, alias);
    meter->setGeometry(kit::DialogGeometry::toQRect(geo.control(30, 20, 125, 12)));
    buttonRow = 50, w = 35, h = 12, printerCol = 20, okCol = 65, cancelCol = 110;
  } else {
    struct Row {
      double row;
      const char *name, *english, *low, *high, *picture;
      int table;
      bool date;
    };
    // Table numbers follow codeTableName's numbering, 1 Cartype to 4 Subcon; ticket, ID code, date
    // and time rows carry 0 and so get no code look-up.
    static const Row rows[] = {
        {10, "MDIAL_TICKET", "Number", "CTICBEG", "CTICEND", "@9", 0, false},
        {40, "MPROC_CARTYPE", "Cartype", "CCARBEG", "CCAREND", "@!", 1, false},
        {55, "MPROC_COMPANY", "Company", "CCOMBEG", "CCOMEND", "@!", 2, false},
        {70, "MPROC_PRODUCT", "Product", "CPROBEG", "CPROEND", "@!", 3, false},
        {85, "MPROC_SUBCON", "Transport", "CSUBBEG", "CSUBEND", "@!", 4, false},
        {100, "MPROC_IDCODE", "ID Code", "CIDCBEG", "CIDCEND", "", 0, false},
        {115, "MPROC_DATE", "Date", "CDAYBEG", "CDAYEND", "", 0, true},
        {130, "MPROC_TIME", "Time", "CTIMBEG", "CTIMEND", "99:99:99", 0, false},
    };
    for (const Row& r : rows) {
      dialog.addText(label(rt_, r.name, r.english), r.row, 10);
      addRange(r.row, 50, r.low, r.picture, r.table, "detail", r.date);
      addRange(r.row, 110, r.high, r.picture, r.table, "detail", r.date);
    }
    meter->setGeometry(kit::DialogGeometry::toQRect(geo.control(150, 20, 140, 12)));
    buttonRow = 175, w = 40, h = 14, printerCol = 20, okCol = 70, cancelCol = 120;
  }

  dialog.addButton("printer", label(rt_, "MDIAL_PRINTER", "Printer"), buttonRow, printerCol, w, h, [this, &dialog] {
    if (printerSetup_) {
      printerSetup_();
      return;
    }
    // The report's own job still takes the printer named "Report".
    QPrinter printer(QPrinter::HighResolution);
    // Settings chosen here stay on this local printer, which ends with the click.
    QPrintDialog setup(&printer, &dialog);
    setup.exec();
  });
  dialog.addButton("ok", label(rt_, "MBUTT_OK", "OK"), buttonRow, okCol, w, h, [&] {
    // Entries reach the variables only here, with dates converted back by ctod, so Cancel leaves
    // the bounds as run() set them.
    for (const Bound& b : bounds)
      v.set(b.var, b.date ? Value(ctod(b.edit->value(), dateFormat)) : Value(b.edit->value()));
    command.REPCREA(showMeter);
    // Set before end, so that focus leaving an entry as the dialog closes runs no check.
    closing = true;
    dialog.end(kit::FormResult::Accepted);
  });
  QPushButton* cancel = dialog.addButton("cancel", label(rt_, "MBUTT_CANCEL", "Cancel"), buttonRow, cancelCol, w, h,
                                         [&] {
                                           closing = true;
                                           dialog.end(kit::FormResult::Cancelled);
                                         },
                                         kit::ButtonRole::Cancel);
  // A click on Cancel must not take the focus, or leaving the entry would run its check.
  cancel->setFocusPolicy(Qt::TabFocus);
  // However the dialog ends (Esc, close box, a button), no entry check runs any more.
  dialog.form().setClosingCheck([&closing] {
    closing = true;
    return true;
  });
  runShown(onShown, &dialog);
  dialog.run();
}

}  // namespace wb::reports
