#include "shell/startup.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <optional>

#include "kit/font.h"
#include "kit/qt_services.h"
#include "kit/translation.h"
#include "shell/labels.h"
#include "shell/login_dialogs.h"
#include "shell/main_window.h"
#include "shell/permission.h"
#include "shell/settings.h"

namespace wb {

namespace {
int numberOf(const VarSink& vars, std::string_view name) {
  return static_cast<int>(numberOfText(vars.text(name).value_or("0")).value);
}
}  // namespace

std::string GETSYSFONT(const VarSink& vars) { return vars.text("CFONT0").value_or(""); }

kit::StandardButtonWords standardButtonWords(const VarSink& vars, const LabelSource& labels) {
  kit::StandardButtonWords w;
  w.ok = labels.label("MBUTT_OK", "OK");
  w.cancel = labels.label("MBUTT_CANCEL", "Cancel");
  // Yes and No have no labels of their own; Thai screens get Thai words.
  const std::optional<NumberVar> language = vars.number("CLANG");
  if (language && language->value == 2) {
    w.yes = "ใช่";
    w.no = "ไม่ใช่";
  }
  return w;
}

QFont systemFont(const VarSink& vars) {
  kit::FontSpec spec;
  spec.face = GETSYSFONT(vars);
  spec.width = numberOf(vars, "CWIDTH0");
  spec.height = numberOf(vars, "CHEIGHT0");
  return kit::makeQFont(spec);
}

void makeSystemFont(VarSink& vars) {
  vars.setObject("OFONT0", std::make_shared<NamedObject>(kFontClass));
  QApplication::setFont(kit::widgetFont(systemFont(vars)));  // the main window's and every dialog's font
  kit::installKitDefaultFonts();             // after it: the general font drops them
}

void makeFontObjects(VarSink& vars) {
  for (int slot = 1; slot <= 6; ++slot)
    vars.setObject("OFONT" + std::to_string(slot), std::make_shared<NamedObject>(kFontClass));
  makeSystemFont(vars);
}

int MAIN(std::string_view varfile, ShellServices& s) {
  std::optional<CallGuard> frame;
  if (s.callStack) {
    frame.emplace(*s.callStack, "MAIN", std::source_location::current());
    frame->param(FaultArg{'C', std::string(varfile), 0});
  }
  VarSink& vars = s.vars;
  // Current user and the settings file; every settings key and label is read
  // (missing keys written back), fonts checked, numbers converted, labels cut
  // to the chosen language, and the file written when it did not exist.
  vars.setText("CUSER", "");
  vars.setText("CLOGIN", "");
  vars.setText("CTRUSTEE", "");
  // The main window's variable lives for the whole run, from before the login.
  vars.setObject("OWND", std::make_shared<NamedObject>(kWindowClass));
  loadSettings(varfile, vars);
  if (s.closeAllTables) s.closeAllTables();
  vars.setText("CUSER", "");

  kit::setSystemFaceProvider([&vars] { return GETSYSFONT(vars); });
  makeSystemFont(vars);

  VarLabelSource labels(vars);
  kit::useStandardButtonWords(standardButtonWords(vars, labels));
  // The Qt dialogs the program shows speak the labels' language.
  const std::optional<NumberVar> language = vars.number("CLANG");
  kit::useQtTranslation(language ? static_cast<int>(language->value) : 0);
  const std::string tableFolder = vars.text("CDRV1").value_or("");
  Login login(s.users, vars, s.callStack);
  auto runLogin = [&] {
    if (s.login) return s.login();
    std::optional<CallGuard> passwc;
    if (s.callStack) passwc.emplace(*s.callStack, "PASSWC", std::source_location::current());
    LoginController controller(login, s.messages, labels, tableFolder);
    return PASSWC(
        [&] {
          LoginDialog dlg(controller, DialogContext{labels, tableFolder, nullptr});
          dlg.run();
        },
        s.closeAllTables, vars);
  };

  if (runLogin()) {
    PermissionCheck permissions(vars, s.messages, labels);
    MainWindow* window = nullptr;
    MainWindowDeps deps{vars,
                        labels,
                        permissions,
                        s.registry,
                        s.messages,
                        // The table folder as the settings name it now: the
                        // settings dialog may have moved it.
                        [&] { return FINISH(DialogContext{labels, vars.text("CDRV1").value_or(""), window}); },
                        s.printerSetup,
                        {},
                        {}};
    MainWindow main(std::move(deps));
    window = &main;
    vars.setObject("OWND", std::make_shared<NamedObject>(kWindowClass));
    if (s.runMainWindow) {
      s.runMainWindow(main);
    } else {
      // Fill the screen first, so the window is as large even where no window
      // manager maximises it.
      if (QScreen* screen = QGuiApplication::primaryScreen()) main.setGeometry(screen->availableGeometry());
      main.showMaximized();
      QApplication::exec();
    }
  }

  // Shut-down.
  if (s.closeAllTables) s.closeAllTables();
  kit::setSystemFaceProvider({});
  if (s.releaseVariables) s.releaseVariables();
  return 0;
}

}  // namespace wb
