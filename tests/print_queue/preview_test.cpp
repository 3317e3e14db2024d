// The preview, Printer SetUp and leaving the program, on real widgets driven
// as an operator drives them (offscreen): the preview opened from the modal
// weighing screen takes the clicks, outlives the screen and prints without a
// second dialog; Printer SetUp's choice serves the next job on that printer;
// closing the main window with a preview open ends the program; the font
// dialog confirmed unchanged keeps the stored font.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDialog>
#include <QPrintDialog>
#include "kit/page_view.h"
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "../weighing_screen/screen_fixture.h"
#include "kit/printing.h"
#include "queue_fixture.h"
#include "shell/font_dialog.h"
#include "shell/ini.h"
#include "shell/labels.h"
#include "shell/main_window.h"
#include "shell/permission.h"
#include "shell/settings.h"
#include "shell/var_sink.h"
#include "support/modal_watchdog.h"
#include "ticket/screen_output.h"
#include "ticket/ticket_output.h"
#include "weighing/weighing_dialog.h"

namespace wbtest {
namespace {

QToolButton* toolButton(QWidget* preview, const char* action) {
  auto* bar = preview->findChild<QToolBar*>("previewTools");
  auto* a = preview->findChild<QAction*>(action);
  return bar && a ? qobject_cast<QToolButton*>(bar->widgetForAction(a)) : nullptr;
}

class PreviewTest : public ScreenTest {};

TEST_F(PreviewTest, PreviewFromTheWeighingScreenTakesInputAndOutlivesIt) {
  PdfFileChoice choice;
  choice.path = dir.file("chosen.pdf");
  kit::QtPrintService printing(choice, beeper);
  ticket::TicketServices services(printing, beeper);
  ticket::registerTicketFunctions(rt, services);
  ticket::ScreenTicketOutput realOutput(rt, services);
  rt.vars().declarePublic("CPRINTER", Value("Y"));
  for (const char* v : {"CFONT4", "CFONT5", "CFONT6"}) rt.vars().declarePublic(v, Value("Tahoma"));
  for (const char* v : {"CHEIGHT4", "CHEIGHT5", "CHEIGHT6"}) rt.vars().declarePublic(v, Value("30"));
  for (const char* v : {"CWIDTH4", "CWIDTH5", "CWIDTH6"}) rt.vars().declarePublic(v, Value("0"));
  for (const char* v : {"CPEN1", "CPEN2", "CPEN3"}) rt.vars().declarePublic(v, Value("1"));
  rt.vars().declarePublic("CDRV4", Value(folder));

  WeighingScreen& s = open();
  addTicket("PREVIEW-1", 12000, 4000);
  screen = std::make_unique<WeighingScreen>(ScreenServices{rt, picker, weights, clock, &realOutput}, 6);
  screen->ui = &searchUi;
  ASSERT_TRUE(screen->open());
  screen->TRDISP();
  (void)s;

  WeighingDialog dialog(*screen);
  ModalWatchdog watchdog("the weighing screen to close after Print");
  QPointer<QWidget> preview;
  double zoomBefore = 0, zoomAfter = 0;
  int pageAfter = 0;
  QTimer::singleShot(0, [&] {
    // A left click on Print while the screen is modal.
    QTest::mouseClick(dialog.button(kPrint), Qt::LeftButton);
    QApplication::processEvents();
    const auto open = kit::openPreviews();
    if (open.size() != 1) {
      dialog.reject();
      return;
    }
    preview = open[0];
    auto* view = preview->findChild<kit::PageView*>("previewPages");
    if (!view) {
      ADD_FAILURE() << "the preview has no page view";
      dialog.reject();
      return;
    }
    zoomBefore = view->zoomFactor();
    // The operator's clicks reach the preview while the screen runs.
    QTest::mouseClick(toolButton(preview, "previewZoomIn"), Qt::LeftButton);
    QTest::mouseClick(toolButton(preview, "previewZoomIn"), Qt::LeftButton);
    QApplication::processEvents();
    zoomAfter = view->zoomFactor();
    QTest::mouseClick(toolButton(preview, "previewLast"), Qt::LeftButton);
    pageAfter = view->currentPage();
    dialog.reject();
  });
  dialog.exec();
  QApplication::processEvents();

  ASSERT_TRUE(preview) << "no preview opened, or it closed with the screen";
  EXPECT_TRUE(preview->isVisible());
  EXPECT_FALSE(preview->isModal());
  EXPECT_TRUE(preview->windowState() & Qt::WindowMaximized);
  EXPECT_GT(zoomAfter, zoomBefore);
  EXPECT_EQ(pageAfter, 1);
  // Its Print uses the file chosen when the job began, with no dialog again.
  QTest::mouseClick(toolButton(preview, "previewPrint"), Qt::LeftButton);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(choice.path)));
  EXPECT_EQ(choice.asked, 1);
  EXPECT_EQ(numField(wdata(), "PRINT"), 1);
  kit::closePreviews();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(preview.isNull());
}

// Closing the main window (after the exit confirmation) closes the previews
// and the event loop ends.
TEST(LeavingTheProgram, ClosesThePreviewsAndEnds) {
  wb::kit::testing::qtApp();
  QApplication::setQuitOnLastWindowClosed(true);
  TempDir tmp;
  MapVars vars;
  vars.setText("CDRV1", tmp.str() + "/");
  kit::FakeMessageService messages;
  VarLabelSource labels{vars};
  PermissionCheck permissions{vars, messages, labels};
  EntryRegistry registry;
  int asked = 0;
  MainWindowDeps deps{vars, labels, permissions, registry, messages, [&] { return ++asked > 0; }, {}, {},
                      QSize(1024, 768)};
  MainWindow main(std::move(deps));
  main.show();
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  kit::RecordingCanvas pages(kit::kDrawingDpi, kit::kDrawingDpi, 1440, 1980);
  pages.beginPage();
  pages.text(100, 100, "Report", kit::TextAlign::Left);
  pages.endPage();
  // A preview left open after its report ended: a window of its own.
  QPointer<QWidget> preview = kit::openPreview(std::move(printer), pages, "Report Section");
  ASSERT_TRUE(preview);
  bool timedOut = false;
  QTimer::singleShot(0, &main, [&] { main.close(); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    timedOut = true;
    kit::closePreviews();
    QApplication::quit();
  });
  guard.start(10000);
  QApplication::exec();
  guard.stop();
  EXPECT_FALSE(timedOut) << "the program went on with only the preview open";
  EXPECT_EQ(asked, 1);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(preview.isNull());
}

// The font dialog opened on a stored ticket font and confirmed as it opened
// keeps the stored face (drawn with an installed stand-in) and height; a
// new size alone changes only the height.
TEST(FontDialog, ConfirmedUnchangedKeepsTheStoredFont) {
  wb::kit::testing::qtApp();
  TempDir tmp;
  MapVars vars;
  const std::string ini = tmp.str() + "/KOVRA.INI";
  loadSettings(ini, vars);
  vars.setText("VARFILE", ini);
  ASSERT_EQ(vars.text("CFONT6").value_or(""), "EucrosiaUPC");
  ASSERT_EQ(vars.text("CHEIGHT6").value_or(""), "80");
  QtFontChooser chooser;
  driveModal<QFontDialog>("font dialog", [](QFontDialog& dlg) { dlg.accept(); });
  FONTSEL(6, vars, chooser);
  EXPECT_EQ(vars.text("CFONT6").value_or(""), "EucrosiaUPC");
  EXPECT_EQ(vars.text("CHEIGHT6").value_or(""), "80");
  EXPECT_EQ(vars.text("CWIDTH6").value_or(""), "24");
  EXPECT_EQ(IniFile(settingsFileHostPath(ini)).read("Font", "Height6"), "80");
  EXPECT_EQ(IniFile(settingsFileHostPath(ini)).read("Font", "Font6"), "EucrosiaUPC");

  driveModal<QFontDialog>("font dialog", [](QFontDialog& dlg) {
    QFont f = dlg.currentFont();
    f.setPointSize(30);
    dlg.setCurrentFont(f);
    dlg.accept();
  });
  FONTSEL(4, vars, chooser);
  EXPECT_EQ(vars.text("CFONT4").value_or(""), "EucrosiaUPC");
  EXPECT_EQ(vars.text("CHEIGHT4").value_or(""), "-40");  // 30 pt on a 96-dpi screen
}

// The system font (slot 0) is stored with a negative height by a new
// installation; the font dialog confirmed without a change gives it back
// positive, as every choice of the system font does, in the variable and in
// the settings file, and keeps the face.
TEST(FontDialog, TheSystemFontConfirmedUnchangedGetsAPositiveHeight) {
  wb::kit::testing::qtApp();
  TempDir tmp;
  MapVars vars;
  const std::string ini = tmp.str() + "/KOVRA.INI";
  loadSettings(ini, vars);
  vars.setText("VARFILE", ini);
  const std::string face = vars.text("CFONT0").value_or("");
  ASSERT_EQ(vars.text("CHEIGHT0").value_or(""), "-10");
  QtFontChooser chooser;
  driveModal<QFontDialog>("font dialog", [](QFontDialog& dlg) { dlg.accept(); });
  FONTSEL(0, vars, chooser);
  EXPECT_EQ(vars.text("CHEIGHT0").value_or(""), "10");
  EXPECT_EQ(IniFile(settingsFileHostPath(ini)).read("Font", "Height0"), "10");
  EXPECT_EQ(vars.text("CFONT0").value_or(""), face);
  // Confirmed unchanged once more, it stays as it is.
  driveModal<QFontDialog>("font dialog", [](QFontDialog& dlg) { dlg.accept(); });
  FONTSEL(0, vars, chooser);
  EXPECT_EQ(vars.text("CHEIGHT0").value_or(""), "10");
}

// Printer SetUp chooses the queue "Ticket" with its paper lying across; the
// next job on that queue, which asks for no orientation, prints so.
TEST(PrinterSetUp, ItsChoiceServesTheNextJobOnThatPrinter) {
  WB_REQUIRE_PRINT_QUEUES();
  wb::kit::testing::qtApp();
  kit::FakeBeeper beeper;
  kit::QtPrinterDirectory printers;
  kit::QtPrintService printing(printers, beeper);
  bool driven = false;
  driveModal<QPrintDialog>("print dialog", [&](QPrintDialog& dialog) {
    QPrintDialog* dlg = &dialog;
    // The printer from the dialog's list; paper and orientation as its
    // properties page sets them on the dialog's printer.
    auto* list = dlg->findChild<QComboBox*>("printers");
    ASSERT_TRUE(list && list->findText("Ticket") >= 0) << "the print dialog offers no printer Ticket";
    list->setCurrentIndex(list->findText("Ticket"));
    dlg->printer()->setPageSize(QPageSize(QPageSize::A5));
    dlg->printer()->setPageOrientation(QPageLayout::Landscape);
    for (auto* size : dlg->findChildren<QComboBox*>("pageSizeCombo"))
      for (int i = 0; i < size->count(); ++i)
        if (size->itemText(i).startsWith("A5")) size->setCurrentIndex(i);
    for (auto* across : dlg->findChildren<QRadioButton*>("landscape")) across->setChecked(true);
    driven = true;
    dlg->accept();
  });
  printing.setUp(nullptr, "Printer SetUp");
  ASSERT_TRUE(driven);
  ASSERT_NE(printing.setUpPrinter(), nullptr);
  EXPECT_EQ(printing.setUpPrinter()->printerName().toStdString(), "Ticket");
  EXPECT_EQ(printing.setUpPrinter()->pageLayout().orientation(), QPageLayout::Landscape);

  const std::string title = uniqueTitle("setup");
  auto job = printing.begin(title, false, "Ticket");
  ASSERT_TRUE(job && job->hasPrinter());
  EXPECT_GT(job->pageWidth(), job->pageHeight());
  job->beginPage();
  job->setFont({"Tahoma", 0, -40});
  job->text(100, 100, "SetUp", kit::TextAlign::Left);
  job->endPage();
  job->end();
  const auto pdfs = waitForQueuePdfs("Ticket", title);
  ASSERT_EQ(pdfs.size(), 1u);
  const auto pages = pdfPages(pdfs[0]);
  ASSERT_EQ(pages.size(), 1u);
  // The queue takes a page lying across onto upright paper, turned.
  const auto words = pdfWords(pdfs[0]);
  const PdfWord* w = findWord(words, "SetUp");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(pages[0].landscape() || w->height() > w->xMax - w->xMin);
}

}  // namespace
}  // namespace wbtest
