// The real end of the process, observed from a child process.
#include <gtest/gtest.h>

#include "errors/errorsys.h"
#include "support.h"

using namespace wb;
using wbtest::FakeDialog;
using wbtest::readFile;
using wbtest::TempDir;

namespace {

// A write fault that offers Retry, used by every test here; its description is later searched for
// in the log.
FaultRecord writeFault(const std::string& desc) {
  FaultRecord f;
  f.genCode = gencode::Write;
  f.description = desc;
  f.canRetry = true;
  return f;
}

// The installed handler with the real process end; the dialog is a fake so
// no display is needed. The tables' close leaves a mark file.
std::unique_ptr<ErrorHandler> installed(const TempDir& dir, std::shared_ptr<FakeDialog> dialog) {
  // Only the dialog, the table close and the loop query are replaced, so exit is the handler's
  // own. The log goes to the temp folder, given to SETERRORPATH as one text argument.
  ErrorServices s;
  s.dialog = std::move(dialog);
  std::string mark = dir.folder() + "tables-closed";
  // The mark is written from inside the child so the parent can read it after the child has ended.
  s.closeAllTables = [mark] { std::ofstream(mark) << "closed"; };
  // No message loop is reported, so a Retry choice has no running loop to return to.
  s.messageLoopRunning = [] { return false; };
  auto h = ERRORSYS(std::move(s));
  h->SETERRORPATH({FaultArg{'C', dir.folder(), 0}});
  return h;
}

class ProcessEnd : public ::testing::Test {
 protected:
  // Forked children share the test's temp folder with it.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

}  // namespace

// The child must exit with code 1 without reaching its print or its own exit(0). The parent then
// finds the table mark and the logged description, so both happened before the end.
TEST_F(ProcessEnd, QuitEndsWithExitCodeOneAfterClosingTheTables) {
  TempDir dir;
  EXPECT_EXIT(
      {
        auto h = installed(dir, std::make_shared<FakeDialog>(DialogChoice::Quit));
        h->handle(writeFault("disk full"));
        std::fprintf(stderr, "handler returned\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(readFile(dir.folder() + "tables-closed"), "closed");
  EXPECT_NE(readFile(dir.folder() + "error.log").find("disk full"), std::string::npos);
}

// With messageLoopRunning false, choosing Retry does not return to the caller, and the child still
// exits with 1.
TEST_F(ProcessEnd, RetryOutsideAnyMessageLoopEndsTheProgram) {
  TempDir dir;
  EXPECT_EXIT(
      {
        auto h = installed(dir, std::make_shared<FakeDialog>(DialogChoice::Retry));
        h->handle(writeFault("start-up fault"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

// The fake dialog raises a second fault while it is shown. The dialogs file shows a single showing
// and the log holds only the first fault, so the nested call neither opens a dialog nor rewrites
// the log before the process ends with 1.
TEST_F(ProcessEnd, FaultInsideTheHandlerDoesNotRecurse) {
  TempDir dir;
  std::string shows = dir.folder() + "dialogs";
  EXPECT_EXIT(
      {
        auto dialog = std::make_shared<FakeDialog>(DialogChoice::Default);
        ErrorHandler* handler = nullptr;
        dialog->onShow = [&](const ErrorDialogModel&) {
          // Appends, so a second showing would leave a second line.
          std::ofstream(shows, std::ios::app) << "shown\n";
          // A timer firing under the dialog raises a fault of its own.
          handler->handle(writeFault("nested fault"));
        };
        auto h = installed(dir, dialog);
        handler = h.get();
        h->handle(writeFault("first fault"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(readFile(shows), "shown\n");
  std::string log = readFile(dir.folder() + "error.log");
  EXPECT_NE(log.find("first fault"), std::string::npos);
  EXPECT_EQ(log.find("nested fault"), std::string::npos);
}

// closeAllTables itself faults during the shutdown after Quit, and the child must still end with
// exit code 1.
TEST_F(ProcessEnd, FaultWhileClosingTablesStillEnds) {
  TempDir dir;
  EXPECT_EXIT(
      {
        ErrorHandler* handler = nullptr;
        ErrorServices s;
        s.dialog = std::make_shared<FakeDialog>(DialogChoice::Quit);
        s.closeAllTables = [&] { handler->handle(writeFault("close failed")); };
        auto h = ERRORSYS(std::move(s));
        h->SETERRORPATH({FaultArg{'C', dir.folder(), 0}});
        handler = h.get();
        h->handle(writeFault("first"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}
