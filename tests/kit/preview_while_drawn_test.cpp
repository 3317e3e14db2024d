// A long job shown while it is drawn: the preview opens with the first
// finished page, gains pages as they are finished, takes input meanwhile
// while every other window is kept out, prints only once the job is whole,
// and prints then exactly what a preview opened at the end prints. Closing
// it while the job is drawn tells the job to stop, and dropping the job
// takes its half-shown preview with it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include "kit/fakes.h"
#include "kit/page_view.h"
#include "kit/printing.h"
#include "qt_app.h"

namespace wb::kit {
namespace {

// The printer dialog of every job picks a PDF file.
struct PdfChoice : PrinterDirectory {
  std::string path;
  std::vector<std::string> installed() const override { return {}; }
  std::optional<std::string> askUser() override { return std::nullopt; }
  std::unique_ptr<QPrinter> askUserForPrinter(const QPrinter*) override {
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(QString::fromStdString(path));
    return p;
  }
};

void drawPage(Canvas& job, int n) {
  job.beginPage();
  if (n == 1) job.setFont({"Tahoma", 0, -30});
  job.text(100, 100, "Page " + std::to_string(n), TextAlign::Left);
  job.line(200, 100, 200, 500);
}

PreviewWindow* onlyPreview() {
  const auto open = openPreviews();
  return open.size() == 1 ? static_cast<PreviewWindow*>(open[0]) : nullptr;
}

// Every page's content as text: the drawing operations that print.
std::string contents(const RecordingCanvas& pages) {
  std::string out;
  for (const auto& op : pages.ops())
    out += std::to_string(static_cast<int>(op.kind)) + " " + std::to_string(op.a) + " " + std::to_string(op.b) + " " +
           op.text + " " + op.font.face + "\n";
  return out;
}

class PreviewWhileDrawn : public ::testing::Test {
 protected:
  PreviewWhileDrawn() { testing::qtApp(); }
  ~PreviewWhileDrawn() override {
    closePreviews();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::string file(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
  QTemporaryDir dir;
  PdfChoice printers;
  FakeBeeper beeper;
  QtPrintService service{printers, beeper};
};

TEST_F(PreviewWhileDrawn, OpensWithTheFirstPageGrowsAndPrintsOnlyTheWholeJob) {
  // Another window of the program, which must take no input meanwhile.
  QWidget screen;
  auto* other = new QPushButton("Other", &screen);
  int otherClicks = 0;
  QObject::connect(other, &QPushButton::clicked, [&] { ++otherClicks; });
  screen.show();

  printers.path = file("grown.pdf");
  auto job = service.begin("Report", true, "Report");
  ASSERT_TRUE(job->hasPrinter());
  job->showPagesAsDrawn();
  drawPage(*job, 1);
  EXPECT_TRUE(openPreviews().empty()) << "opened before a page was finished";
  // While the job is drawn, a click on the other window and one on the
  // preview's Zoom in arrive.
  double zoomBefore = 0, zoomAfter = 0;
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(other, Qt::LeftButton);
    PreviewWindow* p = onlyPreview();
    if (!p) return;
    auto* bar = p->findChild<QToolBar*>("previewTools");
    auto* zoom = bar ? bar->widgetForAction(p->findChild<QAction*>("previewZoomIn")) : nullptr;
    if (!zoom) return;
    zoomBefore = p->view()->zoomFactor();
    QTest::mouseClick(zoom, Qt::LeftButton);
    zoomAfter = p->view()->zoomFactor();
  });
  drawPage(*job, 2);  // finishes page 1
  PreviewWindow* preview = onlyPreview();
  ASSERT_NE(preview, nullptr) << "no preview when the first page was finished";
  QPointer<PreviewWindow> watch(preview);
  EXPECT_TRUE(preview->drawing());
  EXPECT_EQ(preview->view()->pageCount(), 1);
  EXPECT_FALSE(preview->printAction()->isEnabled()) << "Print before the job is whole";
  QApplication::processEvents();
  ASSERT_FALSE(preview->view()->paintedPages().empty()) << "the first page was not painted";
  EXPECT_EQ(preview->view()->paintedPages().front(), 1);

  for (int n = 3; n <= 40; ++n) {
    if (n == 10) QThread::msleep(150);  // pages are added a few times a second
    drawPage(*job, n);
  }
  EXPECT_EQ(otherClicks, 0) << "another window took input while the job was drawn";
  EXPECT_GT(zoomBefore, 0) << "the preview was not there while the job was drawn";
  EXPECT_GT(zoomAfter, zoomBefore) << "the preview took no input while the job was drawn";
  EXPECT_GE(preview->view()->pageCount(), 9);
  EXPECT_LT(preview->view()->pageCount(), 40);
  EXPECT_TRUE(preview->findChild<QLabel*>("previewPageCount")->text().contains("more"));
  // Print does nothing yet.
  preview->print();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(printers.path)));

  job->end();
  ASSERT_TRUE(watch);
  EXPECT_FALSE(preview->drawing());
  EXPECT_EQ(preview->view()->pageCount(), 40);
  EXPECT_EQ(preview->pageCount(), 40);
  EXPECT_TRUE(preview->printAction()->isEnabled());
  EXPECT_EQ(preview->findChild<QLabel*>("previewPageCount")->text(), "40 pages");
  job.reset();  // the window keeps the pages it was handed
  preview->findChild<QAction*>("previewLast")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(preview->view()->currentPage(), 40);
  const std::string grown = contents(preview->pages());

  // The same job with its preview opened at the end records and prints the same.
  printers.path = file("whole.pdf");
  preview->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto whole = service.begin("Report", true, "Report");
  for (int n = 1; n <= 40; ++n) drawPage(*whole, n);
  whole->end();
  PreviewWindow* second = onlyPreview();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(contents(second->pages()), grown);
}

TEST_F(PreviewWhileDrawn, ClosedWhileDrawnTellsTheJobToStopAndPrintsNothing) {
  printers.path = file("closed.pdf");
  auto job = service.begin("Report", true, "Report");
  job->showPagesAsDrawn();
  drawPage(*job, 1);
  drawPage(*job, 2);
  PreviewWindow* preview = onlyPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_FALSE(job->abandoned());
  // The person closes it while the job is drawn (its Close button).
  QTimer::singleShot(0, [preview] { preview->findChild<QAction*>("previewClose")->trigger(); });
  QThread::msleep(150);
  drawPage(*job, 3);
  EXPECT_TRUE(job->abandoned());
  drawPage(*job, 4);  // drawing on does no harm
  job->end();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(openPreviews().empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(printers.path)));
}

TEST_F(PreviewWhileDrawn, AJobDroppedBeforeItsEndTakesItsPreviewWithIt) {
  printers.path = file("dropped.pdf");
  auto job = service.begin("Report", true, "Report");
  job->showPagesAsDrawn();
  drawPage(*job, 1);
  drawPage(*job, 2);
  ASSERT_NE(onlyPreview(), nullptr);
  job.reset();
  EXPECT_TRUE(openPreviews().empty());
  QApplication::processEvents();  // nothing paints from the dropped recording
  EXPECT_FALSE(QFile::exists(QString::fromStdString(printers.path)));
}

// Without showPagesAsDrawn a job opens its preview only at its end, as short
// jobs (tickets) always have.
TEST_F(PreviewWhileDrawn, AJobNotAskedOpensItsPreviewAtTheEnd) {
  printers.path = file("end.pdf");
  auto job = service.begin("Ticket", true, "Ticket");
  for (int n = 1; n <= 3; ++n) drawPage(*job, n);
  EXPECT_TRUE(openPreviews().empty());
  job->end();
  ASSERT_NE(onlyPreview(), nullptr);
  EXPECT_FALSE(onlyPreview()->drawing());
  EXPECT_EQ(onlyPreview()->pageCount(), 3);
}

}  // namespace
}  // namespace wb::kit
