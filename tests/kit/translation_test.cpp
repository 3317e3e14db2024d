// A Thai station's Qt dialogs speak Thai: the printer dialog, the file
// dialog behind its "...", the font dialog and the preview's tool bar,
// checked on the real widgets; an English station keeps Qt's own words.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QXmlStreamReader>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <set>

#include "kit/printing.h"
#include "kit/translation.h"
#include "qt_app.h"

namespace wb::kit {
namespace {

bool hasThai(const QString& s) {
  for (QChar c : s)
    if (c.unicode() >= 0x0E00 && c.unicode() <= 0x0E7F) return true;
  return false;
}

// The English source texts of the translation file.
std::set<QString> englishSources() {
  std::set<QString> out;
  QFile f(qtTranslationFile(2));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&f);
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"source") {
      QString s = xml.readElementText();
      s.remove('&');
      // Texts that are the same in both languages (numbers, "...").
      if (s.contains(QRegularExpression("[A-Za-z]{2}"))) out.insert(s);
    }
  return out;
}

// Every caption a widget tree shows: window title, labels, buttons, group
// boxes, tabs, actions; without their shortcut marks.
std::vector<QString> captions(QWidget* root) {
  std::vector<QString> out{root->windowTitle()};
  for (auto* l : root->findChildren<QLabel*>()) out.push_back(l->text());
  for (auto* b : root->findChildren<QAbstractButton*>()) out.push_back(b->text());
  for (auto* g : root->findChildren<QGroupBox*>()) out.push_back(g->title());
  for (auto* t : root->findChildren<QTabWidget*>())
    for (int i = 0; i < t->count(); ++i) out.push_back(t->tabText(i));
  for (auto* a : root->findChildren<QAction*>()) out.push_back(a->text());
  for (QString& s : out) s.remove('&');
  std::erase_if(out, [](const QString& s) { return s.trimmed().isEmpty(); });
  return out;
}

// Captions of the modal dialog that `open` shows, read while it is open.
std::vector<QString> dialogCaptions(const std::function<void()>& open) {
  std::vector<QString> seen;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    QApplication::processEvents();
    seen = captions(dialog);
    dialog->reject();
  });
  open();
  return seen;
}

// Shown captions that are still the English words of a translated text.
std::vector<QString> untranslated(const std::vector<QString>& shown) {
  static const std::set<QString> english = englishSources();
  std::vector<QString> out;
  for (const QString& s : shown)
    if (english.count(s)) out.push_back(s);
  return out;
}

std::string joined(const std::vector<QString>& v) {
  std::string out;
  for (const QString& s : v) out += "[" + s.toStdString() + "] ";
  return out;
}

struct Languages : ::testing::Test {
  Languages() { testing::qtApp(); }
  ~Languages() override { useQtTranslation(0); }
};

TEST_F(Languages, TheFileLoadsAndAnswersByContext) {
  TsTranslator t;
  ASSERT_TRUE(t.loadTs(qtTranslationFile(2)));
  EXPECT_GT(t.size(), 150);
  EXPECT_EQ(t.translate("QPrintDialog", "&Print", nullptr, -1), QString::fromUtf8("&พิมพ์"));
  EXPECT_EQ(t.translate("QCupsJobWidget", "None", "CUPS Banner page", -1), QString::fromUtf8("ไม่มี"));
  EXPECT_TRUE(t.translate("QPlatformTheme", "OK", nullptr, -1).isEmpty());  // the program's own labels answer
  EXPECT_TRUE(t.translate("NoSuchContext", "&Print", nullptr, -1).isEmpty());
  EXPECT_TRUE(qtTranslationFile(1).isEmpty());
  TsTranslator missing;
  EXPECT_FALSE(missing.loadTs("/nonexistent/qt_th.ts"));
}

TEST_F(Languages, AThaiStationShowsThaiQtDialogs) {
  ASSERT_TRUE(useQtTranslation(2));
  // The printer dialog, as a job without a matching printer or Printer SetUp shows it.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const auto print = dialogCaptions([&] {
    QPrintDialog dialog(&printer);
    dialog.exec();
  });
  ASSERT_FALSE(print.empty());
  EXPECT_TRUE(hasThai(print[0])) << print[0].toStdString();  // its title
  EXPECT_TRUE(untranslated(print).empty()) << joined(untranslated(print));
  int thai = 0;
  for (const QString& s : print) thai += hasThai(s);
  EXPECT_GE(thai, 10) << joined(print);

  const auto font = dialogCaptions([] {
    QFontDialog dialog;
    dialog.exec();
  });
  ASSERT_FALSE(font.empty());
  EXPECT_TRUE(untranslated(font).empty()) << joined(untranslated(font));
  EXPECT_TRUE(std::count_if(font.begin(), font.end(), hasThai) >= 5) << joined(font);

  // The preview's tool bar.
  auto pdf = std::make_unique<QPrinter>(QPrinter::HighResolution);
  pdf->setOutputFormat(QPrinter::PdfFormat);
  RecordingCanvas pages(kDrawingDpi, kDrawingDpi, 1440, 1980);
  pages.beginPage();
  pages.endPage();
  QPointer<QWidget> preview = openPreview(std::move(pdf), pages, "ส่วนทำการพิมพ์เอกสาร");
  ASSERT_TRUE(preview);
  auto* bar = preview->findChild<QToolBar*>("previewTools");
  ASSERT_NE(bar, nullptr);
  int buttons = 0;
  for (QAction* a : bar->actions()) {
    if (a->isSeparator()) continue;
    ++buttons;
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(hasThai(button->text())) << button->text().toStdString();
  }
  EXPECT_EQ(buttons, 10);
  auto* count = preview->findChild<QLabel*>("previewPageCount");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->text(), QString::fromUtf8("1 หน้า"));
  preview->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The printer dialog's "..." (print to a file) opens Qt's own file dialog,
// not the desktop's, and it speaks Thai: its labels, buttons, tool tips,
// menu entries and column headers.
TEST_F(Languages, AThaiStationShowsThaiInTheFileDialogBehindThePrintersDots) {
  ASSERT_TRUE(useQtTranslation(2));
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QDir::temp().filePath("wb-translation-test.pdf"));
  std::vector<QString> shown, tips, headers;
  QString title, dots;
  bool native = true;
  QTimer::singleShot(0, [&] {
    auto* print = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    if (!print) return;
    QApplication::processEvents();
    auto* browse = print->findChild<QAbstractButton*>("fileBrowser");
    if (!browse || !browse->isEnabled()) {
      print->reject();
      return;
    }
    dots = browse->text();
    QTimer::singleShot(0, [&] {
      auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (files) {
        QApplication::processEvents();
        auto* tree = files->findChild<QTreeView*>("treeView");
        native = tree == nullptr;  // the desktop's dialog has none of Qt's widgets
        title = files->windowTitle();
        shown = captions(files);
        for (auto* w : files->findChildren<QWidget*>())
          if (!w->toolTip().isEmpty()) tips.push_back(w->toolTip());
        if (tree)
          for (int c = 0; c < tree->model()->columnCount(); ++c)
            headers.push_back(tree->model()->headerData(c, Qt::Horizontal).toString());
        files->reject();
      }
      print->reject();
    });
    browse->click();
  });
  QPrintDialog dialog(&printer);
  dialog.exec();
  EXPECT_EQ(dots, "...");
  ASSERT_FALSE(shown.empty()) << "no file dialog behind the printer dialog's ...";
  EXPECT_FALSE(native);
  EXPECT_TRUE(hasThai(title)) << title.toStdString();
  EXPECT_TRUE(untranslated(shown).empty()) << joined(untranslated(shown));
  EXPECT_GE(std::count_if(shown.begin(), shown.end(), hasThai), 8) << joined(shown);
  ASSERT_GE(tips.size(), 5u);
  for (const QString& t : tips) EXPECT_TRUE(hasThai(t)) << t.toStdString();
  ASSERT_EQ(headers.size(), 4u);
  for (const QString& h : headers) EXPECT_TRUE(hasThai(h)) << h.toStdString();
}

TEST_F(Languages, AnEnglishStationKeepsQtsWords) {
  ASSERT_TRUE(useQtTranslation(2));
  ASSERT_TRUE(useQtTranslation(1));  // a later choice replaces the earlier one
  EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));  // the desktop's own dialogs
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const auto print = dialogCaptions([&] {
    QPrintDialog dialog(&printer);
    dialog.exec();
  });
  ASSERT_FALSE(print.empty());
  for (const QString& s : print) EXPECT_FALSE(hasThai(s)) << s.toStdString();
  EXPECT_FALSE(untranslated(print).empty());  // Qt's English words
}

}  // namespace
}  // namespace wb::kit
