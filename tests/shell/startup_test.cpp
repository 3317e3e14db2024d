#include "shell/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kit/fakes.h"
#include "kit/font.h"
#include "shell/main_window.h"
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
    ShellServices s{vars, messages, registry, users, [this] { ++tablesClosed; }, [this] { ++released; }, {}, {}};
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

}  // namespace
}  // namespace wb
