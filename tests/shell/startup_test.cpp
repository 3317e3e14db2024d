#include "shell/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "data/runtime.h"
#include "kit/fakes.h"
#include "kit/font.h"
#include "shell/login_dialogs.h"
#include "shell/main_window.h"
#include "shell/memvars_sink.h"
#include "shell/settings.h"
#include "shell/settings_entries.h"
#include "shell_fixtures.h"

namespace wb {
namespace {

struct NoUsers : UserDirectory {
  UserLookup find(std::string_view) override { return {LookupStatus::NotFound, {}}; }
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { shelltest::qtApp(); }
  ShellServices services() {
    ShellServices s{vars, messages, registry, users, [this] { ++tablesClosed; }, [this] { ++released; }, {}, {}, {}};
    return s;
  }
  shelltest::TempDir dir;
  MapVars vars;
  kit::FakeMessageService messages;
  EntryRegistry registry;
  NoUsers users;
  int tablesClosed = 0, released = 0;
};

TEST_F(StartupTest, CancelledLoginEndsWithoutAMainWindowAndKeepsTheSettingsFile) {
  const std::string ini = dir.path() + "/KOVRA.INI";
  ShellServices s = services();
  bool windowShown = false;
  s.login = [&] {
    // The settings are read and the labels cut before the login runs.
    EXPECT_TRUE(std::filesystem::exists(ini));
    EXPECT_EQ(vars.text("CUSER"), "");
    EXPECT_EQ(vars.text("VARFILE"), ini);
    EXPECT_EQ(vars.text("MMENU_TITLE"), "โปรแกรมเครื่องชั่ง");  // Thai unless the file says otherwise
    EXPECT_EQ(kit::systemFace(), "MS Sans Serif");               // GETSYSFONT
    return false;
  };
  s.runMainWindow = [&](MainWindow&) { windowShown = true; };
  EXPECT_EQ(MAIN(ini, s), 0);
  EXPECT_FALSE(windowShown);
  EXPECT_TRUE(std::filesystem::exists(ini));
  EXPECT_GE(tablesClosed, 2);  // before the login and at shut-down
  EXPECT_EQ(released, 1);
}

TEST_F(StartupTest, SuccessfulLoginShowsTheMainWindowWithTheSettingsOfTheGivenFile) {
  const std::string ini = dir.path() + "/site.ini";
  dir.write("site.ini", "[Main]\r\nName=ACME Quarry\r\nLanguage=1\r\n");
  ShellServices s = services();
  s.login = [&] {
    vars.setText("CUSER", "AB");
    return true;
  };
  std::string title;
  s.runMainWindow = [&](MainWindow& w) { title = w.windowTitle().toStdString(); };
  EXPECT_EQ(MAIN(ini, s), 0);
  EXPECT_EQ(title, "KOVRA SOFTWARE : ACME Quarry");
  EXPECT_EQ(released, 1);
}

// The exit dialog shows the goodbye picture of the table folder as the
// settings name it when the program is left, also after the settings dialog
// moved the folder.
TEST_F(StartupTest, TheExitPictureComesFromTheTableFolderOfTheMoment) {
  const std::string ini = dir.path() + "/site.ini";
  dir.write("site.ini", "[Main]\r\nLanguage=1\r\n");
  const std::string moved = dir.path() + "/moved/";
  std::filesystem::create_directories(moved + "library");
  QImage picture(20, 10, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(QString::fromStdString(moved + "library/goodbye.bmp"), "BMP"));
  ShellServices s = services();
  s.login = [&] {
    vars.setText("CUSER", "AB");
    return true;
  };
  bool shown = false, asked = false;
  s.runMainWindow = [&](MainWindow& w) {
    vars.setText("CDRV1", moved);  // as the settings dialog stores a new table folder
    QTimer::singleShot(0, [&] {
      auto* finish = dynamic_cast<FinishDialog*>(QApplication::activeModalWidget());
      if (!finish) return;
      asked = true;
      for (QLabel* l : finish->findChildren<QLabel*>())
        if (!l->pixmap().isNull()) shown = true;
      QTest::mouseClick(finish->okButton(), Qt::LeftButton);
    });
    w.close();
  };
  EXPECT_EQ(MAIN(ini, s), 0);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(shown);
}

// Start-up makes the system font OFONT0 and the kit's own default fonts in
// the system face (asked of GETSYSFONT) at the kit's heights: the message
// bar, folder tabs, multi-line text, browses, alert boxes, progress windows
// and the print preview no longer take OFONT0's height. OWND and OFONT0 are
// public variables that expressions read as objects.
TEST_F(StartupTest, SystemFaceReachesTheKitsDefaultFontsAndExpressionsSeeTheWindowAndFont) {
  const std::string ini = dir.path() + "/site.ini";
  dir.write("site.ini", "[Main]\r\nLanguage=1\r\n[Font]\r\nFont0=Norasi\r\nHeight0=-20\r\n");
  kit::FakeMessageService rtMessages;
  Runtime rt(rtMessages);
  MemVarsSink memvars(rt.vars());
  ShellServices s{memvars, messages, registry, users, {}, {}, {}, {}, {}};
  int faceAsked = 0;
  std::string windowAtLogin;
  s.login = [&] {
    windowAtLogin = faultArgOf(rt.vars().get("OWND")).text;  // the window's variable exists from the start
    memvars.setText("CUSER", "AB");
    return true;
  };
  std::string types;
  std::vector<std::pair<std::string, int>> kitFonts;
  s.runMainWindow = [&](MainWindow&) {
    types = rt.eval().eval("VALTYPE(OWND) + VALTYPE(OFONT0)").value.str();
    EXPECT_EQ(faultArgOf(rt.vars().get("OWND")).text, kWindowClass);
    EXPECT_EQ(faultArgOf(rt.vars().get("OFONT0")).text, kFontClass);
    for (const kit::KitFont& k : kit::kitDefaultFonts()) {
      const QFont f = QApplication::font(k.widgetClass);
      kitFonts.push_back({QFontInfo(f).family().toStdString(), QFontInfo(f).pixelSize()});
    }
    const std::string before = kit::systemFace();
    memvars.setText("CFONT0", "Loma");
    EXPECT_EQ(kit::systemFace(), "Loma") << "the kit asks GETSYSFONT every time";
    memvars.setText("CFONT0", before);
    ++faceAsked;
  };
  EXPECT_EQ(MAIN(ini, s), 0);
  EXPECT_EQ(faceAsked, 1);
  EXPECT_EQ(types, "OO");
  EXPECT_EQ(windowAtLogin, kWindowClass);
  ASSERT_EQ(kitFonts.size(), kit::kitDefaultFonts().size());
  for (std::size_t i = 0; i < kitFonts.size(); ++i) {
    SCOPED_TRACE(kit::kitDefaultFonts()[i].widgetClass);
    EXPECT_EQ(kitFonts[i].first, "Norasi");
    EXPECT_EQ(kitFonts[i].second, kit::kitDefaultFonts()[i].characterHeightPx);
  }
  EXPECT_EQ(QFontInfo(QApplication::font()).pixelSize(), 20) << "OFONT0, the font of the main window and the dialogs";
  EXPECT_GT(QApplication::font().pointSizeF(), 0) << "given to the widgets as a point size";
}

// Font selection first makes all seven font objects, OFONT0 to OFONT6, from
// the settings of their slots.
TEST_F(StartupTest, FontSelectionMakesAllSevenFontObjects) {
  struct Cancel : FontChooser {
    std::optional<kit::FontSpec> choose(const kit::FontSpec&) override { return std::nullopt; }
  } chooser;
  kit::FakeMessageService rtMessages;
  Runtime rt(rtMessages);
  MemVarsSink memvars(rt.vars());
  loadSettings(dir.path() + "/KOVRA.INI", memvars);
  kit::FakeClock clock;
  QtSettingsDialogs qt(clock);
  SettingsDialogServices real = qt.services();
  SettingsDialogServices svc{real.settingsView, chooser, real.datePicker, real.dateTimeView, clock, real.makeFonts};
  EntryRegistry entries;
  registerSettingsEntries(entries, rt, svc);
  for (int n = 0; n <= 6; ++n) EXPECT_FALSE(rt.vars().exists("OFONT" + std::to_string(n)));
  ASSERT_TRUE(entries.call("FONTSEL", {4.0}));
  for (int n = 0; n <= 6; ++n) {
    const std::string name = "OFONT" + std::to_string(n);
    EXPECT_EQ(rt.eval().eval("VALTYPE(" + name + ")").value.str(), "O") << name;
  }

  // A new system font is the program's font at once: every window and dialog takes it.
  struct Pick : FontChooser {
    std::optional<kit::FontSpec> choose(const kit::FontSpec& initial) override {
      kit::FontSpec s = initial;
      s.height = -23;
      return s;
    }
  } pick;
  SettingsDialogServices svc2{real.settingsView, pick, real.datePicker, real.dateTimeView, clock, real.makeFonts};
  EntryRegistry entries2;
  registerSettingsEntries(entries2, rt, svc2);
  const QFont saved = QApplication::font();
  ASSERT_TRUE(entries2.call("FONTSEL", {0.0}));
  EXPECT_EQ(rt.vars().text("CHEIGHT0"), "23");
  const kit::FontSpec want{rt.vars().text("CFONT0"), std::atoi(rt.vars().text("CWIDTH0").c_str()), 23};
  const int wantPixels = kit::makeQFont(want).pixelSize();
  EXPECT_NE(wantPixels, 10);  // not the height before the choice
  EXPECT_EQ(QFontInfo(QApplication::font()).pixelSize(), wantPixels);
  QApplication::setFont(saved);
}

}  // namespace
}  // namespace wb
