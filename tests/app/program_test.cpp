// The program's wiring: every menu and tool-bar entry reaches a function of
// this build, and every function that formulas and templates may call is
// registered for expressions.
#include "program.h"

#include <QApplication>

#include "support/qt_app.h"
#include <gtest/gtest.h>

#include <functional>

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

TEST(Program, FunctionsForFormulasAndTemplatesAreRegistered) {
  app();
  wb::app::Program program;
  const char* names[] = {
      // table access and the counter
      "OPEN", "NET_USE", "REC_LOCK", "FIL_LOCK", "ADD_REC", "E_SEEK", "CONSEC",
      // number, text, date and amount helpers
      "XROUND", "ZERO", "SPLIT", "STANG", "DISC", "EQCHECK", "BIN2DEC", "DEC2BIN", "TDELAY", "INDENT", "U2A",
      "MONTHNAME", "BBYEAR", "BCYEAR", "BDYEAR", "FIRSTDAY", "LASTDAY", "BAHT",
      // browse helpers and code tables
      "BROWADJ", "SACTION", "SELCOLOR", "SELCOLOR2", "POPCODE", "CODCHK",
      // weighing, ticket output, reports, clock
      "PROCCALC", "TRPROCSAY", "REMCHECK", "DPROTECT", "PROPRN", "PRINTXT", "BARPRN", "REPLINE", "DTSET", "DTSET2",
      // the run-time's own that the system's texts need
      "DTOS", "DTOC", "LEFT", "TRANSFORM"};
  std::vector<std::string> missing;
  for (const char* n : names)
    if (!program.runtime().functions().contains(n)) missing.push_back(n);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
