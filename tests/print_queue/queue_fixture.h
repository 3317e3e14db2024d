#pragma once
// Printing through the real print queues: a CUPS scheduler with the queues
// "Ticket", "Printer" and "Report", each a cups-pdf printer whose PDFs land
// in /var/spool/wb-print/<queue>/ (queues.sh beside this file makes them),
// and readers of the PDFs they produce (poppler's pdfinfo, pdftotext -bbox
// and pdftoppm).
//
// Where no scheduler runs and this user cannot start one, the tests say so
// and are skipped; as root (CI) a scheduler that cannot be started fails them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kit/printing.h"

namespace wbtest {

// No installed printer matches; the job's printer dialog picks "print to
// file" with `path`, as an operator choosing a PDF file does.
struct PdfFileChoice : wb::kit::PrinterDirectory {
  std::string path;
  int asked = 0;
  std::vector<std::string> installed() const override { return {}; }
  std::optional<std::string> askUser() override { return std::nullopt; }
  std::unique_ptr<QPrinter> askUserForPrinter(const QPrinter*) override {
    ++asked;
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(QString::fromStdString(path));
    return p;
  }
};

// Runs a program with a list of arguments (no shell) and gives its standard output.
inline std::string runTool(const QString& program, const QStringList& args, int* exitCode = nullptr,
                           std::string* errors = nullptr) {
  QProcess p;
  p.start(program, args);
  const bool started = p.waitForStarted(10000);
  if (!started) ADD_FAILURE() << program.toStdString() << " could not be started";
  const bool finished = started && p.waitForFinished(120000);
  if (started && !finished) {  // a hung tool is a failure, never a normal exit
    p.kill();
    p.waitForFinished(5000);
    ADD_FAILURE() << program.toStdString() << " did not end within 120 s";
  }
  if (exitCode) *exitCode = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  if (errors) {
    *errors = p.readAllStandardError().toStdString();
    if (started && !finished) *errors += "\n[" + program.toStdString() + " did not end within 120 s and was killed]";
  }
  return p.readAllStandardOutput().toStdString();
}

struct QueueState {
  bool ready = false;
  bool skip = false;  // this machine cannot have the queues: say so and skip
  std::string reason;
};

// Sets the queues up once per test program.
inline const QueueState& printQueues() {
  static const QueueState state = [] {
    QueueState s;
    int code = 0;
    std::string errors;
    runTool("bash", {QString(WB_TEST_SOURCE_DIR) + "/tests/print_queue/queues.sh"}, &code, &errors);
    s.ready = code == 0;
    s.skip = code == 77;
    s.reason = errors.empty() ? "queues.sh ended with " + std::to_string(code) : errors;
    return s;
  }();
  return state;
}

#define WB_REQUIRE_PRINT_QUEUES()                                                        \
  do {                                                                                   \
    const auto& q = ::wbtest::printQueues();                                             \
    if (q.skip) GTEST_SKIP() << "No print queue on this machine: " << q.reason;          \
    if (!q.ready) FAIL() << "The print queues could not be set up: " << q.reason;        \
  } while (0)

inline std::string queueFolder(const std::string& queue) { return "/var/spool/wb-print/" + queue; }

// A document title no other job of any test program shares; cups-pdf names
// the PDF after it. Process ids come round again while the queues keep their
// PDFs, so the title also holds a random part drawn once per program (else a
// test could take the PDF of an earlier program with its id for its own), and
// it ends in "x" so that the title of job 1 is no prefix of job 10's.
inline std::string uniqueTitle(const char* what) {
  static int n = 0;
  static const std::string run = [] {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(std::random_device{}()));
    return std::to_string(getpid()) + "r" + hex;
  }();
  return std::string("wbq") + what + run + "n" + std::to_string(++n) + "x";
}

// The PDFs the queue made for jobs titled `title`, once `count` of them are
// complete (they read as PDFs and no longer grow); fewer when they do not
// come within the time-out, which fails the test saying what was awaited.
inline std::vector<std::string> waitForQueuePdfs(const std::string& queue, const std::string& title,
                                                 std::size_t count = 1, int timeoutMs = 60000) {
  QElapsedTimer clock;
  clock.start();
  std::vector<std::string> done;
  while (clock.elapsed() < timeoutMs) {
    done.clear();
    QDir dir(QString::fromStdString(queueFolder(queue)));
    const QStringList names =
        dir.entryList({QString::fromStdString(title) + "*.pdf"}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
      const QString path = dir.filePath(name);
      const qint64 size = QFileInfo(path).size();
      int code = -1;
      runTool("pdfinfo", {path}, &code);
      QThread::msleep(200);
      if (code == 0 && size > 0 && QFileInfo(path).size() == size) done.push_back(path.toStdString());
    }
    if (done.size() >= count) return done;
    QCoreApplication::processEvents();
    QThread::msleep(250);
  }
  ADD_FAILURE() << "gave up after " << timeoutMs << " ms waiting for " << count << " PDF(s) of jobs titled " << title
                << " from the queue " << queue << " (" << done.size() << " complete)";
  return done;
}

// Whether the queue makes, within the time-out, a PDF newer than `since`
// whose text holds `text`; one that does not come fails the test saying so.
inline bool queueMadePdfWith(const std::string& queue, const std::string& text, const QDateTime& since,
                             int timeoutMs = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    QDir dir(QString::fromStdString(queueFolder(queue)));
    for (const QFileInfo& f : dir.entryInfoList({"*.pdf"}, QDir::Files, QDir::Time)) {
      if (f.lastModified() < since) break;
      int code = -1;
      const std::string out = runTool("pdftotext", {f.filePath(), "-"}, &code);
      if (code == 0 && out.find(text) != std::string::npos) return true;
    }
    QThread::msleep(250);
  }
  ADD_FAILURE() << "gave up after " << timeoutMs << " ms waiting for a PDF holding \"" << text << "\" from the queue "
                << queue;
  return false;
}

// pdfinfo of one page: its size in points and whether it lies across.
struct PdfPage {
  double width = 0, height = 0;
  bool landscape() const { return width > height; }
};
inline std::vector<PdfPage> pdfPages(const std::string& pdf) {
  const std::string info = runTool("pdfinfo", {"-f", "1", "-l", "999", QString::fromStdString(pdf)});
  std::vector<PdfPage> pages;
  QRegularExpression re(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
  auto it = re.globalMatch(QString::fromStdString(info));
  while (it.hasNext()) {
    auto m = it.next();
    pages.push_back({m.captured(1).toDouble(), m.captured(2).toDouble()});
  }
  return pages;
}

// One word of pdftotext -bbox, in points from the page's top-left corner.
struct PdfWord {
  int page = 0;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::string text;
  double height() const { return yMax - yMin; }
};
inline std::vector<PdfWord> pdfWords(const std::string& pdf) {
  const QString html = QString::fromStdString(runTool("pdftotext", {"-bbox", QString::fromStdString(pdf), "-"}));
  std::vector<PdfWord> words;
  int page = 0;
  QRegularExpression re(
      R"RE(<page |<word xMin="([\d.\-]+)" yMin="([\d.\-]+)" xMax="([\d.\-]+)" yMax="([\d.\-]+)">([^<]*)</word>)RE");
  auto it = re.globalMatch(html);
  while (it.hasNext()) {
    auto m = it.next();
    if (m.captured(0).startsWith("<page")) {
      ++page;
      continue;
    }
    words.push_back({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                     m.captured(4).toDouble(), m.captured(5).toStdString()});
  }
  return words;
}
// Font size in points (pdftohtml at zoom 1) of the first text run that begins
// with `text`, or 0. Unlike a word's box, this does not depend on whether the
// PDF's fonts were cut to the glyphs used.
inline double fontSizeOf(const std::string& pdf, const std::string& text) {
  const QString xml =
      QString::fromStdString(runTool("pdftohtml", {"-xml", "-i", "-zoom", "1", "-stdout", QString::fromStdString(pdf)}));
  std::map<QString, double> sizes;
  QRegularExpression spec(R"RE(<fontspec id="(\d+)" size="([\d.]+)")RE");
  for (auto it = spec.globalMatch(xml); it.hasNext();) {
    auto m = it.next();
    sizes[m.captured(1)] = m.captured(2).toDouble();
  }
  QRegularExpression run(R"RE(<text [^>]*font="(\d+)">([^<]*)</text>)RE");
  for (auto it = run.globalMatch(xml); it.hasNext();) {
    auto m = it.next();
    if (m.captured(2).startsWith(QString::fromStdString(text))) return sizes[m.captured(1)];
  }
  return 0;
}
inline const PdfWord* findWord(const std::vector<PdfWord>& words, const std::string& text, int page = 0) {
  for (const PdfWord& w : words)
    if (w.text == text && (page == 0 || w.page == page)) return &w;
  return nullptr;
}

// Page 1 of a PDF rendered by pdftoppm at `dpi` dots per inch, in grey.
inline QImage renderPage(const std::string& pdf, const std::string& stem, int dpi) {
  runTool("pdftoppm", {"-r", QString::number(dpi), "-f", "1", "-l", "1", "-gray", "-png", "-singlefile",
                       QString::fromStdString(pdf), QString::fromStdString(stem)});
  return QImage(QString::fromStdString(stem + ".png"));
}

// Share of dark pixels in a rectangle of an image, 0..1.
inline double darkShare(const QImage& img, QRect r) {
  r = r.intersected(img.rect());
  if (r.isEmpty()) return 0;
  long dark = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(img.pixel(x, y)) < 100) ++dark;
  return double(dark) / (double(r.width()) * r.height());
}

}  // namespace wbtest
