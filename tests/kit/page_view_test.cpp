// The preview shows a long job's first page at once and paints the others
// only when they come into view or are printed; each page on its own paper,
// and never a warning that a printer's page layout cannot change while it
// prints.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPrinter>
#include <QTemporaryDir>
#include <algorithm>
#include <mutex>
#include <set>

#include "kit/page_view.h"
#include "kit/printing.h"
#include "qt_app.h"

namespace wb::kit {
namespace {

// Qt's warnings while it lives.
struct Warnings {
  Warnings() {
    seen().clear();
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type != QtDebugMsg) seen().push_back(text.toStdString());
    });
  }
  ~Warnings() { qInstallMessageHandler(previous); }
  static std::vector<std::string>& seen() {
    static std::vector<std::string> s;
    return s;
  }
  QtMessageHandler previous;
};

// `count` pages, page n saying "Page n"; the font is set once, on page 1.
// Pages 2 and 3 have their own paper: across, and 4 by 6 inches.
RecordingCanvas longJob(int count) {
  RecordingCanvas pages(kDrawingDpi, kDrawingDpi, 1440, 1980);
  pages.beginPage();
  pages.setFont({"Tahoma", 0, -30});
  pages.setPen(2);
  for (int n = 1; n <= count; ++n) {
    if (n > 1) pages.beginPage();
    if (n == 2) pages.setLandscape(true);
    if (n == 3) {
      pages.setLandscape(false);
      pages.setPaperSize(4 * kDrawingDpi, 6 * kDrawingDpi);
    }
    pages.text(100, 100, "Page " + std::to_string(n), TextAlign::Left);
    pages.line(200, 100, 200, 500);
    pages.endPage();
  }
  return pages;
}

std::unique_ptr<QPrinter> pdfPrinter(const std::string& path) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QString::fromStdString(path));
  return printer;
}

std::set<int> distinct(const std::vector<int>& v) { return {v.begin(), v.end()}; }

TEST(Preview, PaintsThePagesInViewOnly) {
  testing::qtApp();
  QTemporaryDir dir;
  Warnings warnings;
  const int count = 60;
  QPointer<QWidget> window = openPreview(pdfPrinter((dir.path() + "/job.pdf").toStdString()), longJob(count), "Job");
  ASSERT_TRUE(window);
  auto* preview = static_cast<PreviewWindow*>(window.data());
  QApplication::processEvents();
  PageView* view = preview->view();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->pageCount(), count);
  EXPECT_EQ(preview->pageCount(), count);
  // The first page is shown; pages far below it are not painted.
  const std::set<int> first = distinct(view->paintedPages());
  ASSERT_FALSE(first.empty()) << "nothing was painted";
  EXPECT_EQ(*first.begin(), 1);
  EXPECT_LE(first.size(), 5u);
  EXPECT_EQ(view->currentPage(), 1);
  // The last page is painted when it is looked at.
  preview->findChild<QAction*>("previewLast")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(view->currentPage(), count);
  EXPECT_TRUE(distinct(view->paintedPages()).count(count));
  EXPECT_LE(distinct(view->paintedPages()).size(), 10u);
  // Each page lies on its own paper.
  EXPECT_LT(view->pageRect(1).width(), view->pageRect(1).height());
  EXPECT_GT(view->pageRect(2).width(), view->pageRect(2).height());
  EXPECT_NEAR(double(view->pageRect(3).width()) / view->pageRect(3).height(), 4.0 / 6.0, 0.01);
  // Print paints every page on the printer, each on its paper, and no
  // page's layout is refused on the way.
  preview->printAction()->trigger();
  window->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const std::string& w : Warnings::seen()) EXPECT_EQ(w.find("Cannot be changed"), std::string::npos) << w;
  EXPECT_TRUE(QFileInfo(dir.path() + "/job.pdf").size() > 0);
}

// A page drawn alone carries the font and pen in force where it begins.
TEST(Preview, APageAloneCarriesTheFontAndPenBeforeIt) {
  RecordingCanvas job = longJob(3);
  RecordingCanvas page3(kDrawingDpi, kDrawingDpi, 1440, 1980);
  job.replayPage(2, page3);
  using Kind = RecordingCanvas::Kind;
  std::vector<Kind> kinds;
  for (const auto& op : page3.ops()) kinds.push_back(op.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Font, Kind::Pen, Kind::Text, Kind::Line}));
  EXPECT_EQ(page3.ops()[0].font.face, "Tahoma");
  EXPECT_EQ(page3.ops()[1].a, 2);
  EXPECT_EQ(page3.ops()[2].text, "Page 3");
  // Drawing before the first page belongs to it; out of range draws nothing.
  RecordingCanvas early(kDrawingDpi, kDrawingDpi, 1440, 1980);
  early.text(10, 10, "before", TextAlign::Left);
  early.beginPage();
  early.text(20, 20, "on page 1", TextAlign::Left);
  RecordingCanvas out;
  early.replayPage(0, out);
  ASSERT_EQ(out.ops().size(), 2u);
  EXPECT_EQ(out.ops()[0].text, "before");
  early.replayPage(1, out);
  EXPECT_EQ(out.ops().size(), 2u);
}

}  // namespace
}  // namespace wb::kit
