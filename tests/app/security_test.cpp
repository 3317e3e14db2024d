// Formulas and templates reach the installation and nothing outside it: the
// paths they hand to file functions stay inside the folders the settings
// name, the guarded functions check the user's permission as their menu
// entries do, templates write nothing, and an evaluation ends after its time
// limit even when it only sleeps.
#include <QApplication>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/expr/evaluator.h"
#include "program.h"
#include "support/qt_app.h"
#include "support/recorders.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class Cwd {
 public:
  explicit Cwd(const std::string& to) : was_(fs::current_path()) { fs::current_path(to); }
  ~Cwd() { fs::current_path(was_); }

 private:
  fs::path was_;
};

// A clock on which only sleeps pass; its monotonic reading is the time slept.
struct SleepClock : wb::Clock {
  wb::Date today() const override { return wb::dateFromYmd(2017, 7, 24); }
  double secondsSinceMidnight() const override { return 3600 + t; }
  double monotonicSeconds() const override { return t; }
  void sleep(double s) const override { t += s; }
  mutable double t = 0;
};

// An installation in <tmp>/inst (tables, WORK and BACKUP below it) with a
// folder <tmp>/outside beside it holding a table and a file nobody should reach.
struct Station {
  wbtest::TempFolder tmp;
  std::string inst = tmp.path() + "/inst";
  std::string outside = tmp.path() + "/outside";
  std::optional<Cwd> cwd;
  wbtest::RecordingMessages messages;
  wbtest::RecordingFaults faults;
  std::unique_ptr<wb::app::Program> program;

  Station() {
    wbtest::qtApp();
    fs::create_directories(inst + "/WORK");
    fs::create_directories(inst + "/BACKUP");
    fs::create_directories(inst + "/library");
    fs::create_directories(outside);
    std::ofstream(outside + "/passwd") << "root:x:0:0\n";
    fs::create_directory_symlink(outside, inst + "/link");
    cwd.emplace(inst);
    wb::app::ProgramOptions o;
    o.messages = &messages;
    o.exitProcess = [](int) {};
    program = std::make_unique<wb::app::Program>(o);
    wb::Runtime& rt = program->runtime();
    rt.installFaultHandler(&faults);
    rt.vars().declarePublic("CDRV1", wb::Value(".\\"));
    rt.vars().declarePublic("CDRV2", wb::Value(".\\"));
    rt.vars().declarePublic("CDRV3", wb::Value(".\\BACKUP\\"));
    rt.vars().declarePublic("CDRV4", wb::Value(".\\WORK\\"));
    rt.vars().declarePublic("CTRUSTEE", wb::Value(std::string(42, '0')));
    const std::vector<wb::dbf::FieldDef> fields = {{"CODE", 'C', 10, 0}, {"NAME", 'C', 30, 0}};
    EXPECT_TRUE(rt.tables().createTable(inst + "/Cartype.dbf", fields));
    EXPECT_TRUE(rt.tables().createTable(outside + "/secret.dbf", fields));
  }
  ~Station() {
    if (program) program->runtime().installFaultHandler(nullptr);
  }

  wb::Runtime& rt() { return program->runtime(); }
  wb::EvalResult eval(const std::string& text) {
    faults.faults.clear();
    messages.shown.clear();
    return rt().eval().eval(text);
  }
  bool refusedWith(int subCode) const {
    for (const wb::FaultRecord& f : faults.faults)
      if (f.subCode == subCode) return true;
    return false;
  }
};

TEST(FormulaPaths, OnlyTheInstallationsFoldersAreReached) {
  Station st;
  struct Case {
    const char* expression;
    bool allowed;
  };
  const Case cases[] = {
      // FILE probes
      {R"(FILE("/etc/passwd"))", false},
      {R"(FILE("..\outside\passwd"))", false},
      {R"(FILE("library\..\..\outside\passwd"))", false},
      {R"(FILE(CDRV1 + "link\passwd"))", false},               // a link out of the folder
      {R"(FILE(CDRV4 + "..\..\outside\passwd"))", false},
      {R"(FILE(CDRV1 + "Cartype.dbf"))", true},
      {R"(FILE(CDRV4 + "..\Cartype.dbf"))", true},             // ".." that stays inside
      {R"(FILE("WORK\nothing.txt"))", true},
      // table opens and their index names
      {R"(NET_USE("..\outside\secret", .F., 1))", false},
      {R"(NET_USE("/etc/passwd", .F., 1))", false},
      {R"(NET_USE(CDRV1 + "link\secret", .F., 1))", false},
      {R"(NET_USE(CDRV1 + "Cartype", .F., 1))", true},
      {R"(OPEN("..\outside\", "secret", "code", .F., "S", "secret"))", false},
      {R"(OPEN(CDRV1, "Cartype", "code", .F., "C", "..\..\x"))", false},
      {R"(OPEN(CDRV1, "..\outside\secret", "code", .F., "C", "Cartype"))", false},
      {R"(OPEN("/etc/", "passwd", "code", .F., "P", "passwd"))", false},
      {R"(OPEN(CDRV1, "Cartype", "code", .F., "C", "Cartype"))", true},
      // where the error log goes
      {R"(SETERRORPATH("/tmp/"))", false},
      {R"(SETERRORPATH("..\outside\"))", false},
      {R"(SETERRORPATH(CDRV4))", true},
      {R"(SETERRORFILENAME("..\x.log"))", false},
      {R"(SETERRORFILENAME("error.log"))", true},
  };
  for (const Case& c : cases) {
    const wb::EvalResult r = st.eval(c.expression);
    if (c.allowed) {
      EXPECT_TRUE(r.ok) << c.expression;
      EXPECT_FALSE(st.refusedWith(wb::basecode::PathRefused)) << c.expression;
    } else {
      EXPECT_FALSE(r.ok) << c.expression;
      ASSERT_FALSE(st.faults.faults.empty()) << c.expression;
      EXPECT_EQ(st.faults.faults.back().subCode, wb::basecode::PathRefused) << c.expression;
      // The fault names the path.
      EXPECT_NE(st.faults.faults.back().description.find(st.faults.faults.back().fileName), std::string::npos);
      EXPECT_FALSE(st.faults.faults.back().fileName.empty()) << c.expression;
    }
    st.rt().tables().closeAll();
  }
  // Nothing was made outside the installation.
  EXPECT_FALSE(fs::exists(st.tmp.path() + "/x.ntx"));
  EXPECT_FALSE(fs::exists(st.tmp.path() + "/X.NTX"));
  EXPECT_FALSE(fs::exists(st.outside + "/secret.ntx"));
}

TEST(GuardedFunctions, AFormulaOpensNoMoreThanTheUsersMenu) {
  Station st;
  // Level 1 at positions 1 to 6, nothing elsewhere: the menu refuses the
  // user table, the report codes, File Section and System Setting.
  st.rt().vars().declarePublic("CTRUSTEE", wb::Value(std::string("111111") + std::string(36, '0')));
  const char* refused[] = {"TRUSTEE()",   "PASSUSER()", "FGINDEX()",   "FGBACKUP(1)", "FGBACKUP(2)",
                           "FGDELETE(1)", "FGRESTORE(1)", "FGRESTORE(2)", "VARSET()",    "FONTSEL(0)",
                           "FONTSEL(6)",  "DTSET()",    "DTSET2()",    "SAVEINI()",   "DPROTECT(0)",
                           "POPCODE(1, 5, \"\")", "POPCODE(1, 6, \"\")", "AUTHCHK(13, 6)"};
  for (const char* call : refused) {
    const wb::EvalResult r = st.eval(call);
    EXPECT_TRUE(r.ok) << call;
    EXPECT_TRUE(r.value.isLogical() && !r.value.log()) << call;
    ASSERT_EQ(st.messages.shown.size(), 1u) << call;
    EXPECT_EQ(st.messages.shown[0], "PERMISSION|You Have Not Permission In This Section!") << call;
  }
  EXPECT_TRUE(st.eval("AUTHCHK(1, 1)").value.logicalOr(false));
  EXPECT_TRUE(st.messages.shown.empty());

  // The weighing screen with level 0 at position 1 is refused too.
  st.rt().vars().declarePublic("CTRUSTEE", wb::Value(std::string(42, '0')));
  EXPECT_FALSE(st.eval("TRPROC(1, 9)").value.logicalOr(true));
  EXPECT_EQ(st.messages.shown.size(), 1u);

  // The editors act on an open code table of the number they check, and on
  // no other table (the ticket header, the user table behind another number).
  st.rt().vars().declarePublic("CTRUSTEE", wb::Value(std::string(42, '6')));
  for (const char* call : {"CEDIT(NIL, .F., 1)", "CEDIT01(NIL, .F.)", "CDELETE(NIL, 1, \"A\")"}) {
    EXPECT_FALSE(st.eval(call).ok) << call;
    EXPECT_TRUE(st.refusedWith(wb::basecode::Arg)) << call;
  }
  ASSERT_TRUE(st.eval(R"(OPEN(CDRV1, "Cartype", "code", .F., "C", "Cartype"))").value.logicalOr(false));
  st.rt().vars().declarePublic("CTRUSTEE", wb::Value(std::string("006") + std::string(39, '6')));
  EXPECT_FALSE(st.eval("CEDIT(NIL, .F., 5)").ok);  // Cartype is open, not the user table
  st.rt().vars().declarePublic("CTRUSTEE", wb::Value(std::string("003") + std::string(39, '6')));
  EXPECT_FALSE(st.eval("CDELETE(NIL, 1, \"A\")").value.logicalOr(true));  // deleting needs level 5
  EXPECT_EQ(st.messages.shown.size(), 1u);
}

TEST(TemplateEvaluation, ReadsTablesButWritesNothing) {
  Station st;
  st.rt().vars().declarePublic("CTRUSTEE", wb::Value(std::string(42, '9')));
  ASSERT_TRUE(st.eval(R"(OPEN(CDRV1, "Cartype", "code", .F., "C", "Cartype"))").value.logicalOr(false));
  wb::Evaluator& ev = st.rt().eval();
  wb::Evaluator::ReadOnlyScope readOnly(ev);
  const char* refused[] = {"ADD_REC(0)", "REC_LOCK(0)", "FIL_LOCK(0)", "FIELDPUT(1, \"X\")", "Cartype->NAME := \"X\"",
                           "RLOCK()", "FLOCK()", "CONSEC()", "TRUSTEE()", "FGDELETE(1)", "VARSET()", "DPROTECT(0)",
                           "PROPRN(1)", "BARPRN()", "SETERRORPATH(CDRV4)",
                           R"(OPEN(CDRV1, "Cartype", "code", .T., "C", "Cartype"))",
                           R"(NET_USE(CDRV1 + "Cartype", .T., 1))"};
  for (const char* call : refused) {
    EXPECT_FALSE(st.eval(call).ok) << call;
    EXPECT_TRUE(st.refusedWith(wb::basecode::NotInTemplate)) << call;
  }
  // What templates need still works: reading fields by alias, a shared open,
  // the helpers and variables.
  const char* allowed[] = {"Cartype->NAME", "RECCOUNT()", R"(OPEN(CDRV1, "Cartype", "code", .F., "C", "Cartype"))",
                           "BAHT(12)", "XROUND(1.005, 2)", "NI := 3"};
  for (const char* call : allowed) EXPECT_TRUE(st.eval(call).ok) << call;
  EXPECT_TRUE(st.faults.faults.empty());
  EXPECT_EQ(st.rt().tables().current().recCount(), 0);
}

TEST(EvaluationTime, AnOutermostEvaluationEndsAfterItsTimeLimitSleepsIncluded) {
  Station st;
  SleepClock clock;
  wb::Evaluator& ev = st.rt().eval();
  ev.setClock(&clock);
  // 16 million sleeps of a millisecond, far below the step bound per call:
  // the time limit ends it after 30 seconds.
  wb::EvalResult r = st.eval("AEVAL(ARRAY(4000), {|| AEVAL(ARRAY(4000), {|| TDELAY(0.001)})})");
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(st.faults.faults.size(), 1u);
  EXPECT_EQ(st.faults.faults[0].subCode, wb::basecode::TooLong);
  EXPECT_FALSE(st.faults.faults[0].canRetry);
  EXPECT_GE(clock.t, 30.0);
  EXPECT_LT(clock.t, 30.1);
  // One long sleep ends with the limit too; the limit can be set lower.
  clock.t = 0;
  ev.setTimeLimit(2);
  EXPECT_FALSE(st.eval("TDELAY(100000)").ok);
  EXPECT_LT(clock.t, 2.1);
  EXPECT_TRUE(st.refusedWith(wb::basecode::TooLong));
  // Each outermost evaluation has the whole limit again.
  clock.t = 0;
  EXPECT_TRUE(st.eval("TDELAY(1.5)").ok);
  EXPECT_TRUE(st.eval("TDELAY(1.5)").ok);
  ev.setClock(nullptr);
}

}  // namespace
