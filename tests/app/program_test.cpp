// The program's wiring: every menu and tool-bar entry reaches a function of
// this build, and every function that formulas and templates may call is
// registered for expressions.
#include "program.h"

#include <QApplication>

#include "support/qt_app.h"
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/menu.h"

namespace {

QApplication& app() { return wbtest::qtApp(); }

TEST(Program, EveryMenuAndToolBarEntryIsWired) {
  app();
  wb::app::Program program;
  std::vector<std::string> missing;
  std::function<void(const std::vector<wb::MenuNode>&)> walk = [&](const std::vector<wb::MenuNode>& nodes) {
    for (const wb::MenuNode& n : nodes) {
      if (n.kind == wb::MenuNode::Kind::Submenu) walk(n.children);
      if (n.kind == wb::MenuNode::Kind::Entry && !n.action.function.empty() &&
          !program.entries().has(n.action.function))
        missing.push_back(n.label + " -> " + n.action.function);
    }
  };
  walk(wb::BUILDMENU());
  for (const wb::ToolButtonDef& b : wb::toolBarButtons())
    if (!b.action.function.empty() && !program.entries().has(b.action.function))
      missing.push_back(b.label + " -> " + b.action.function);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

// Every function the program's parts name as the application's, part by
// part: each can be called from a formula or template.
TEST(Program, EveryApplicationFunctionIsRegisteredForExpressions) {
  app();
  wb::app::Program program;
  const std::vector<const char*> names = {
      // table access, the ticket counter
      "OPEN", "NET_USE", "REC_LOCK", "FIL_LOCK", "ADD_REC", "E_SEEK", "CONSEC",
      // number and text helpers
      "XROUND", "ZERO", "SPLIT", "STANG", "DISC", "EQCHECK", "BIN2DEC", "DEC2BIN", "TDELAY", "INDENT", "U2A",
      // dates and amounts in words
      "MONTHNAME", "BBYEAR", "BCYEAR", "BDYEAR", "FIRSTDAY", "LASTDAY", "BAHT",
      // browse helpers
      "BROWADJ", "SACTION", "SELCOLOR", "SELCOLOR2",
      // start-up, main window, settings file, labels, permissions, menu
      "MAIN", "SAYTEXT", "GETSYSFONT", "CHKFONT", "SAVEINI", "LANGSEL", "AUTHCHK", "BUILDMENU",
      // login and exit, settings dialog, fonts, date and clock
      "PASSWC", "USERCHK", "WELMESS", "FINISH", "VARSET", "FONTSEL", "DTSET", "DTSET2",
      // code-table picker, editors, password and permission editors
      "POPCODE", "CGOTOP", "CFILTER", "CSEARCH", "CSELECT", "CEDIT", "CEDIT01", "CEDIT02", "CEDIT03", "CEDIT04",
      "CEDIT05", "CEDIT06", "CODCHK", "CDELETE", "PASSUSER", "TRUSTEE", "TRUSCHK",
      // indicator link and weight dialog
      "COPEN", "RCOMM", "READW", "DISPLAYW",
      // weighing calculation and screen, entry and saving, navigation and deletion
      "PROCCALC", "TRPROCSAY", "REMCHECK", "TRPROC", "TRDISP", "BRWUPDATE", "TREDIT", "DTADD", "TRSAVE", "PCANCEL",
      "PROCMOVE", "PDELETE", "DDELETE", "DPROTECT",
      // ticket printing, layout template, serial ticket
      "PROPRN", "PRINTXT", "BARPRN",
      // reports: selection, data table, layout and printing
      "REPORT", "REPSELECT", "REPCREA", "DATACHECK", "REPSTART", "REPMAKE", "REPLINE",
      // index rebuilding, backup, deleting, restore
      "FGINDEX", "FGINDEX2", "FINDEX", "FGBACKUP", "BACKLOOP", "FGDELETE", "DELLOOP", "FGRESTORE", "RESTLOOP",
      // error handler and error log
      "ERRORSYS", "ERRORDIALOG", "SETERRORPATH", "SETERRORFILENAME", "SETPOSTERRORACTION", "DOBREAK", "ERRORMESSAGE",
      "ERRORLINK", "FW_GT", "GETCPU",
      // the run-time's own that the system's texts need
      "DTOS", "DTOC", "LEFT", "TRANSFORM"};
  EXPECT_EQ(names.size(), 113u);
  std::vector<std::string> missing;
  for (const char* n : names) {
    const wb::FunctionEntry* e = program.runtime().functions().find(n);
    if (!e || e->name != n) missing.push_back(n);
  }
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
