// The settings dialog as the operator uses it, on a station whose indicator
// port is a device path (the simulator's pseudo-terminal), as the README
// tells users to set it for a USB adapter or the simulator.
#include <QComboBox>
#include <QTabWidget>
#include <unistd.h>

#include <filesystem>

#include "shell/settings_dialog_qt.h"
#include "weighing_screen.h"

namespace optest {
namespace {

class SettingsTest : public Station {
 protected:
  QPointer<wb::SettingsDialog> open(Operator& op, const QPointer<QWidget>& main) {
    menu(op, main, {"System Setting", "Variable Setting"});
    return op.dialog<wb::SettingsDialog>();
  }
  std::string stored(const char* section, const char* key) {
    return wb::IniFile(wb::settingsFileHostPath(folder() + "/KOVRA.INI")).read(section, key).value_or("<none>");
  }
};

// The port list shows the stored device path and keeps it through Save and
// Esc; a close that is refused says why; the indicator still answers after.
TEST_F(SettingsTest, ADevicePathPortIsShownAndKeptAndARefusedCloseSaysWhy) {
  StationOptions o;
  o.settings["Misc"]["Carry"] = "X";  // none of the list's choices
  install(o);
  const std::string device = stored("Comm", "Default");
  ASSERT_EQ(device.rfind("/dev/", 0), 0u);
  // The indicator under a longer name, as a USB adapter's device path is.
  const std::string pty = "/tmp/wb-ttyUSB-indicator-" + std::to_string(::getpid());
  std::filesystem::remove(pty);
  ASSERT_EQ(::symlink(device.c_str(), pty.c_str()), 0);
  struct Unlink {
    std::string path;
    ~Unlink() { std::filesystem::remove(path); }
  } unlink{pty};
  ASSERT_TRUE(wb::IniFile(wb::settingsFileHostPath(folder() + "/KOVRA.INI")).write("Comm", "Default", pty));
  run([&](Operator& op) {
    QPointer<QWidget> main = logIn(op);
    QPointer<wb::SettingsDialog> d = open(op, main);
    QPointer<QWidget> dialog(d.data());
    EXPECT_EQ(op.look([&] { return str(d->portBox()->currentText()); }), pty);
    // The box is wide enough to show the whole path.
    EXPECT_GE(op.look([&] { return d->portBox()->width(); }), op.look([&] { return d->portBox()->sizeHint().width(); }));

    // Save is refused while Carry On holds no choice, and says so.
    op.press(dialog, "Save");
    const Message m = op.acknowledge();
    EXPECT_EQ(m.text, "Carry On : Incompleted Data Entry!");
    EXPECT_EQ(m.title, "Variable Setting");
    ASSERT_TRUE(op.inFront(dialog));
    EXPECT_EQ(op.look([&] { return d->tabs()->currentIndex(); }), 3);  // the page of the refused list
    EXPECT_EQ(op.focused(), op.look([&] { return QPointer<QWidget>(d->carryBox()); }));
    op.act([d] {
      if (d) d->carryBox()->setCurrentIndex(0);  // Y
    });
    op.press(dialog, "Save");
    op.gone(dialog);

    // Esc saves as Save does; the path stays.
    d = open(op, main);
    dialog = d.data();
    EXPECT_EQ(op.look([&] { return str(d->portBox()->currentText()); }), pty);
    op.key(Qt::Key_Escape);
    op.gone(dialog);

    // The indicator is still read on that path.
    WeighingScreenAtHand s = WeighingScreenAtHand::open(op, main);
    s.press(btn::kAdd);
    op.type("AB-9001");
    s.readWeight(btn::kGross);
    EXPECT_EQ(s.text("CDGROSS"), "12,340");
    s.close();
    leave(op, main);
  });
  EXPECT_EQ(stored("Comm", "Default"), pty);
  EXPECT_EQ(stored("Misc", "Carry"), "Y");
}

}  // namespace
}  // namespace optest
