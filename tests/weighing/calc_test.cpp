// The weighing calculation: fixed rules and formula settings, rounding,
// failing formulas, the formula cascade over every field position, code-name
// look-ups in real code tables, the remark limit and the expression functions.
#include "weighing/calc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "weighing/fixture.h"
#include "weighing/ticket_tables.h"

using namespace wb;

namespace {

// Collects each refreshed variable name, space-separated in call order, so a test can compare the
// whole sequence as one string.
struct RecordingView : WeighingView {
  std::string log;
  void refresh(std::string_view variable) override {
    if (!log.empty()) log += ' ';
    log += variable;
  }
};

class CalcTest : public wbtest::WeighingFixture {
 protected:
  CalcTest() {
    declareScreenVariables(rt.vars());
    // The thirteen formula settings start as empty texts, so each calculation uses its fixed rule
    // until a test sets a formula. Amounts round to 2 decimals, with halves going up.
    for (const char* s : {"QTYCOND", "AMTCOND", "TOTCOND", "TYPCOND", "COMCOND", "SUBCOND", "RK1COND", "RK2COND",
                          "AJWCOND", "PRCCOND", "AJMCOND", "PROCOND", "RK3COND"})
      rt.vars().declarePublic(s, Value(""));
    rt.vars().declarePublic("CAMTDEC", Value::number(2));
    rt.vars().declarePublic("CDECCOR", Value("Y"));
  }
  // Inputs are stored as numbers; setText can place a text in a numeric variable to provoke a
  // fault.
  void setNum(const char* name, double v) { rt.vars().set(name, Value::number(v, 3)); }
  void setText(const char* name, const std::string& v) { rt.vars().set(name, Value(v)); }
  double num(const char* name) {
    const Value v = rt.vars().get(name);
    EXPECT_TRUE(v.isNum()) << name;
    // A non-number becomes NaN, so the EXPECT_NEAR or EXPECT_EQ on it fails as well.
    return v.isNum() ? v.n() : NAN;
  }

  WeighingCalc calc{rt};
};

// ---- PROCCALC ----

struct CalcCase {
  const char* name;
  double gross, tare, adjW, price, adjM, dgross, dtare;
  int amountDecimals;
  // "Y" rounds halves away from zero and "N" rounds them toward zero, as the 2.5 and -2.5 cases
  // show.
  const char* decimalMode;  // CDECCOR
  // These are the formula texts for CQTY, CAMOUNT and CTOTAL; an empty or all-blank text keeps the
  // fixed rule.
  const char *qty, *amount, *total;
  double net, expQty, expAmount, expTotal, dnet;
};

// First case: CNET = 12000 - 4000 = 8000, CQTY = 8000 - 50 = 7950, CAMOUNT = 7950 × 1.25 = 9937.5,
// CTOTAL = 9937.5 - 100 = 9837.5, and CDNET = 500 - 200 = 300. The fixed amount rounds to CAMTDEC
// decimals but the total does not: -2500 × 0.001 = -2.5 becomes -3, and the total stays at -3 -
// 0.5 = -3.5. A formula amount keeps all its digits, as in 100 × 10.005 × 1.07 = 1070.535.
const CalcCase kCalcCases[] = {
    {"fixed rules", 12000, 4000, 50, 1.25, 100, 500, 200, 2, "Y", "", "", "", 8000, 7950, 9937.5, 9837.5, 300},
    {"blank formulas are not set", 12000, 4000, 50, 1.25, 100, 0, 0, 2, "Y", "   ", " ", "  ", 8000, 7950, 9937.5,
     9837.5, 0},
    {"amount decimals 2", 10.337, 0, 0, 1, 0, 0, 0, 2, "Y", "", "", "", 10.337, 10.337, 10.34, 10.34, 0},
    {"amount decimals 0", 10.337, 0, 0, 1, 0, 0, 0, 0, "Y", "", "", "", 10.337, 10.337, 10, 10, 0},
    {"1.005 halves up", 1.005, 0, 0, 1, 0, 0, 0, 2, "Y", "", "", "", 1.005, 1.005, 1.01, 1.01, 0},
    {"1.005 halves down", 1.005, 0, 0, 1, 0, 0, 0, 2, "N", "", "", "", 1.005, 1.005, 1.00, 1.00, 0},
    {"2.5 halves up", 2.5, 0, 0, 1, 0, 0, 0, 0, "Y", "", "", "", 2.5, 2.5, 3, 3, 0},
    {"2.5 halves down", 2.5, 0, 0, 1, 0, 0, 0, 0, "N", "", "", "", 2.5, 2.5, 2, 2, 0},
    {"negative net halves up", 1000, 3500, 0, 0.001, 0.5, 0, 10, 0, "Y", "", "", "", -2500, -2500, -3, -3.5, -10},
    {"negative net halves down", 1000, 3500, 0, 0.001, 0.5, 0, 10, 0, "N", "", "", "", -2500, -2500, -2, -2.5, -10},
    {"qty formula drives amount and total", 12000, 4000, 50, 250, 100, 0, 0, 2, "Y", "CNET / 1000", "", "", 8000, 8,
     2000, 1900, 0},
    {"amount formula is not rounded", 100, 0, 0, 10.005, 0, 0, 0, 0, "Y", "", "CQTY * CPRICE * 1.07", "", 100, 100,
     1070.535, 1070.535, 0},
    {"total formula", 100, 0, 0, 10, 5, 0, 0, 2, "Y", "", "", "CAMOUNT * 2 - CADJ_M", 100, 100, 1000, 1995, 0},
    {"all three formulas", 5000, 1000, 0, 3, 0, 0, 0, 2, "Y", "CNET - 1000", "CQTY * CPRICE + 1", "CAMOUNT + CQTY",
     4000, 3000, 9001, 12001, 0},
};

TEST_F(CalcTest, CalculationCases) {
  // Every input and setting is set again for each case, so no case depends on the one before it.
  for (const CalcCase& c : kCalcCases) {
    SCOPED_TRACE(c.name);
    setNum("CGROSS", c.gross);
    setNum("CTARE", c.tare);
    setNum("CADJ_W", c.adjW);
    setNum("CPRICE", c.price);
    setNum("CADJ_M", c.adjM);
    setNum("CDGROSS", c.dgross);
    setNum("CDTARE", c.dtare);
    rt.vars().set("CAMTDEC", Value::number(c.amountDecimals));
    setText("CDECCOR", c.decimalMode);
    setText("QTYCOND", c.qty);
    setText("AMTCOND", c.amount);
    setText("TOTCOND", c.total);
    // Passing false asks for no view refresh; the results are read back from the variables
    // instead.
    calc.PROCCALC(false);
    // The 1e-9 tolerance absorbs binary fractions such as 1.005 while still telling 1.01 from
    // 1.00.
    EXPECT_NEAR(num("CNET"), c.net, 1e-9);
    EXPECT_NEAR(num("CQTY"), c.expQty, 1e-9);
    EXPECT_NEAR(num("CAMOUNT"), c.expAmount, 1e-9);
    EXPECT_NEAR(num("CTOTAL"), c.expTotal, 1e-9);
    EXPECT_NEAR(num("CDNET"), c.dnet, 1e-9);
  }
  EXPECT_TRUE(faults.faults.empty());
}

TEST_F(CalcTest, ShowRefreshesTheFiveResultsAndNothingWithoutIt) {
  RecordingView view;
  calc.setView(&view);
  calc.PROCCALC(false);
  // Without the refresh request nothing is logged. With it, the five results refresh once each, in
  // this fixed order.
  EXPECT_EQ(view.log, "");
  calc.PROCCALC(true);
  EXPECT_EQ(view.log, "CNET CQTY CAMOUNT CTOTAL CDNET");
}

TEST_F(CalcTest, FailuresGoToTheFaultHandlerAndLeaveNoStaleValues) {
  setNum("CGROSS", 100);
  setNum("CPRICE", 2);
  setNum("CDGROSS", 7);
  setNum("CQTY", 55);  // left over from an earlier ticket
  setText("QTYCOND", "CNET +");
  calc.PROCCALC(false);
  ASSERT_EQ(faults.faults.size(), 1u);
  EXPECT_EQ(faults.faults[0].genCode, gencode::Syntax);
  // CNET is worked out before the failing quantity formula and keeps its 100. CQTY and CAMOUNT are
  // set to 0 rather than keeping the stale 55, and CDNET = 7 - 0 is still worked out.
  EXPECT_EQ(num("CNET"), 100);
  EXPECT_EQ(num("CQTY"), 0);
  EXPECT_EQ(num("CAMOUNT"), 0);
  EXPECT_EQ(num("CDNET"), 7);

  // A text where a number is needed: the formula's text is kept as it came,
  // the arithmetic after it is the fault.
  faults.faults.clear();
  setText("QTYCOND", "\"ten\"");
  calc.PROCCALC(false);
  // The text "ten" lands in CQTY. CQTY * CPRICE then fails as a BASE fault on "*", and CAMOUNT and
  // CTOTAL both fall back to 0.
  EXPECT_EQ(rt.vars().get("CQTY").textOr(), "ten");
  ASSERT_EQ(faults.faults.size(), 1u);
  EXPECT_EQ(faults.faults[0].subsystem, "BASE");
  EXPECT_EQ(faults.faults[0].operation, "*");
  EXPECT_EQ(num("CAMOUNT"), 0);
  EXPECT_EQ(num("CTOTAL"), 0);

  faults.faults.clear();
  setText("QTYCOND", "");
  setText("CGROSS", "abc");
  calc.PROCCALC(false);
  // A text gross makes the net subtraction fail. That one fault is the only one: the steps after
  // it raise none, and CNET is 0.
  ASSERT_EQ(faults.faults.size(), 1u);
  EXPECT_EQ(faults.faults[0].operation, "-");
  EXPECT_EQ(num("CNET"), 0);

  // Two texts would subtract as text: still a fault, never a text net.
  faults.faults.clear();
  setText("CTARE", "def");
  calc.PROCCALC(false);
  // num() also checks that CNET is a number, so a text net would fail here too.
  ASSERT_EQ(faults.faults.size(), 1u);
  EXPECT_EQ(faults.faults[0].operation, "-");
  EXPECT_EQ(num("CNET"), 0);
}

// ---- TRPROCSAY ----

class CascadeTest : public CalcTest {
 protected:
  CascadeTest() {
    // MARK logs its first argument and returns its second. Each formula therefore sets its value
    // and also records its name in the order it ran.
    rt.functions().add("MARK", [this](Evaluator&, Args a) {
      if (!log.empty()) log += ' ';
      log += a[0].str();
      return a[1];
    });
  }
  std::string log;
};

struct Target {
  const char* setting;
  const char* variable;
  int position;
  // formulaValue is what the setting's formula gives. userValue is put in the variable before each
  // run and must survive whenever that formula is skipped.
  Value formulaValue;
  Value userValue;
  const char* formula;
};

TEST_F(CascadeTest, EachPositionAppliesTheFormulasAfterItInOrder) {
  const Target targets[] = {
      {"TYPCOND", "CCARTYPE", 1, Value("T1"), Value("user"), "MARK(\"TYP\", \"T1\")"},
      {"COMCOND", "CCOMPANY", 2, Value("C1"), Value("user"), "MARK(\"COM\", \"C1\")"},
      {"SUBCOND", "CSUBCON", 3, Value("S1"), Value("user"), "MARK(\"SUB\", \"S1\")"},
      {"RK1COND", "CREMARK1", 4, Value("R1"), Value("user"), "MARK(\"RK1\", \"R1\")"},
      {"RK2COND", "CREMARK2", 5, Value("R2"), Value("user"), "MARK(\"RK2\", \"R2\")"},
      {"AJWCOND", "CADJ_W", 6, Value::number(5), Value::number(40), "MARK(\"AJW\", 5)"},
      {"PRCCOND", "CPRICE", 7, Value::number(2), Value::number(9), "MARK(\"PRC\", 2)"},
      {"AJMCOND", "CADJ_M", 8, Value::number(1), Value::number(30), "MARK(\"AJM\", 1)"},
      {"PROCOND", "CPRODUCT", 9, Value("P1"), Value("user"), "MARK(\"PRO\", \"P1\")"},
      {"RK3COND", "CREMARK3", 10, Value("R3"), Value("user"), "MARK(\"RK3\", \"R3\")"},
  };
  // These result formulas follow the fixed rules through MARK, so "Q A T" in the log marks each
  // run of the calculation.
  setText("QTYCOND", "MARK(\"Q\", CNET - CADJ_W)");
  setText("AMTCOND", "MARK(\"A\", CQTY * CPRICE)");
  setText("TOTCOND", "MARK(\"T\", CAMOUNT - CADJ_M)");
  for (const Target& t : targets) setText(t.setting, t.formula);

  // Field formulas run only for positions greater than the start, in position order; -1 and 0 run
  // them all. The results are worked out four times in every row: at the start, after AJW, after
  // PRC and at the end, even when those fields themselves are skipped.
  const struct {
    int position;
    const char* order;
  } rows[] = {
      {-1, "Q A T TYP COM SUB RK1 RK2 AJW Q A T PRC Q A T AJM PRO RK3 Q A T"},
      {0, "Q A T TYP COM SUB RK1 RK2 AJW Q A T PRC Q A T AJM PRO RK3 Q A T"},
      {1, "Q A T COM SUB RK1 RK2 AJW Q A T PRC Q A T AJM PRO RK3 Q A T"},
      {2, "Q A T SUB RK1 RK2 AJW Q A T PRC Q A T AJM PRO RK3 Q A T"},
      {3, "Q A T RK1 RK2 AJW Q A T PRC Q A T AJM PRO RK3 Q A T"},
      {4, "Q A T RK2 AJW Q A T PRC Q A T AJM PRO RK3 Q A T"},
      {5, "Q A T AJW Q A T PRC Q A T AJM PRO RK3 Q A T"},
      {6, "Q A T Q A T PRC Q A T AJM PRO RK3 Q A T"},
      {7, "Q A T Q A T Q A T AJM PRO RK3 Q A T"},
      {8, "Q A T Q A T Q A T PRO RK3 Q A T"},
      {9, "Q A T Q A T Q A T RK3 Q A T"},
      {10, "Q A T Q A T Q A T Q A T"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.position);
    // Every variable is reset to its typed value and the gross to 1000, so each row starts from
    // the same state.
    for (const Target& t : targets) rt.vars().set(t.variable, t.userValue);
    setNum("CGROSS", 1000);
    log.clear();
    EXPECT_TRUE(calc.TRPROCSAY(row.position));
    EXPECT_EQ(log, row.order);
    for (const Target& t : targets) {
      // A variable whose position comes after the start takes its formula's value; the others keep
      // what was typed.
      const Value& want = t.position > row.position ? t.formulaValue : t.userValue;
      const Value got = rt.vars().get(t.variable);
      EXPECT_EQ(valueText(got), valueText(want)) << t.variable;
    }
    // The results follow the values in force at the end of the cascade.
    EXPECT_EQ(num("CTOTAL"), (1000 - num("CADJ_W")) * num("CPRICE") - num("CADJ_M"));
  }
  EXPECT_TRUE(faults.faults.empty());
}

TEST_F(CascadeTest, ViewSeesEachFieldFormulaThenTheResults) {
  RecordingView view;
  calc.setView(&view);
  setText("AJMCOND", "1");
  setText("PROCOND", "\"P\"");
  setText("RK3COND", "\"r\"");
  // Only three settings are filled, so only their fields refresh, and the product refreshes its
  // name with it. The five results refresh once at the end, although the cascade recalculates more
  // than once.
  calc.TRPROCSAY(cascade::Price);
  EXPECT_EQ(view.log, "CADJ_M CPRODUCT CPRONAME CREMARK3 CNET CQTY CAMOUNT CTOTAL CDNET");
}

TEST_F(CascadeTest, LaterFormulasSeeTheValuesOfEarlierOnes) {
  setNum("CGROSS", 1000);
  setText("AJWCOND", "100");
  setText("PRCCOND", "CQTY / 100");    // the quantity after the new weight adjustment
  setText("AJMCOND", "CAMOUNT / 10");  // the amount of the new price
  // CQTY = 1000 - 100 = 900 before the price formula runs, so CPRICE = 9. Then CAMOUNT = 900 × 9 =
  // 8100, CADJ_M = 8100 / 10 = 810 and CTOTAL = 8100 - 810 = 7290.
  calc.TRPROCSAY(cascade::IdCode);
  EXPECT_EQ(num("CPRICE"), 9);
  EXPECT_EQ(num("CAMOUNT"), 8100);
  EXPECT_EQ(num("CADJ_M"), 810);
  EXPECT_EQ(num("CTOTAL"), 7290);
}

TEST_F(CascadeTest, FailingFieldFormulaKeepsTheFieldAndTheCascadeGoesOn) {
  setText("CREMARK1", "typed");
  setText("RK1COND", "nosuchvar + 1");
  setText("RK2COND", "\"after\"");
  // TRPROCSAY still returns true: CREMARK1 keeps its typed text, the RK2 formula is applied after
  // it, and exactly one NoVar fault is recorded.
  EXPECT_TRUE(calc.TRPROCSAY(cascade::IdCode));
  EXPECT_EQ(rt.vars().get("CREMARK1").textOr(), "typed");
  EXPECT_EQ(rt.vars().get("CREMARK2").textOr(), "after");
  ASSERT_EQ(faults.faults.size(), 1u);
  EXPECT_EQ(faults.faults[0].genCode, gencode::NoVar);
}

TEST_F(CascadeTest, ACodeFormulaGivingANumberIsAnArgumentFaultAndKeepsTheCode) {
  struct Case {
    const char* setting;
    const char* codeVar;
    const char* nameVar;
  } cases[] = {{"TYPCOND", "CCARTYPE", "CCARNAME"},
               {"COMCOND", "CCOMPANY", "CCOMNAME"},
               {"SUBCOND", "CSUBCON", "CSUBNAME"},
               {"PROCOND", "CPRODUCT", "CPRONAME"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    faults.faults.clear();
    // The other code settings are emptied, so only this formula runs and the single fault belongs
    // to it.
    for (const Case& other : cases) setText(other.setting, "");
    setText(c.codeVar, "6W");
    setText(c.nameVar, "Six wheels");
    setText(c.setting, "10 + 2");
    // A code field refuses the number 12 with an argument fault, and both the code and its name
    // stay as typed.
    EXPECT_TRUE(calc.TRPROCSAY(cascade::IdCode));
    ASSERT_EQ(faults.faults.size(), 1u);
    EXPECT_EQ(faults.faults[0].genCode, gencode::Arg);
    EXPECT_EQ(faults.faults[0].subCode, basecode::Arg);
    EXPECT_EQ(rt.vars().get(c.codeVar).textOr("not text"), "6W");
    EXPECT_EQ(rt.vars().get(c.nameVar).textOr(), "Six wheels");
  }
}

// Code names are looked up in real code tables by a seek on their CODE index.
TEST_F(CascadeTest, CodeFormulasLookUpTheirNames) {
  ASSERT_TRUE(createTicketTables(rt.tables(), folder));
  struct CodeTable {
    const char* table;
    std::vector<std::pair<const char*, const char*>> rows;
  } tables[] = {
      {"Cartype", {{"6W", "Six wheels"}, {"10W", "Ten wheels"}, {"ABC", "Upper"}, {"12W", "Twelve wheels"}}},
      {"Company", {{"C01", "First company"}}},
      {"Subcon", {{"S01", "First contractor"}}},
      {"Product", {{"P01", "Sand"}}},
  };
  for (const CodeTable& t : tables) {
    // NAME is 20 characters wide, which is why the expected names below are padded to 20.
    ASSERT_TRUE(rt.tables().createTable(folder + t.table, {{"CODE", 'C', 10, 0}, {"NAME", 'C', 20, 0}}));
    ASSERT_TRUE(rt.access().OPEN(folder, t.table, "code", false, t.table, t.table));
    dbf::Area& a = rt.tables().current();
    for (const auto& [code, name] : t.rows) {
      // Each row is appended, filled, committed and unlocked before the next ADD_REC.
      ASSERT_TRUE(rt.access().ADD_REC(0));
      a.putChar(0, code);
      a.putChar(1, name);
      a.commit();
      a.unlock();
    }
  }
  // WData is opened last, so it is the current area when the cascade starts.
  ASSERT_TRUE(rt.access().OPEN(folder, kWDataTable, kWDataKeyText, false, kWDataTable, kWDataTable));
  setText("COMCOND", "\"C01\"");
  setText("SUBCOND", "\"S01\"");
  setText("PROCOND", "\"P01\"");

  const struct {
    const char* formula;
    const char* name;
  } cases[] = {
      {"\"6W\"", "Six wheels"},
      {"\"1\"", "Ten wheels"},  // a shorter value finds the first code that begins with it
      {"\"abc\"", ""},          // looked up as it is, not upper-cased
      {"\"ZZ\"", ""},           // not in the table: the code stays, the name is blank
      {"\"\"", ""},             // an empty code names nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    setText("TYPCOND", c.formula);
    setText("CCARNAME", "old name");
    // Cartype is made current before each run, yet the assertion below finds WData current once
    // the run is over.
    rt.tables().select("Cartype");
    calc.TRPROCSAY(cascade::IdCode);
    std::string want = c.name;
    // A code with no match sets twenty blanks, replacing "old name".
    want.resize(20, ' ');
    EXPECT_EQ(rt.vars().get("CCARNAME").textOr(), want);
    // The code variable keeps exactly what the formula gave, so "ZZ" and the lower-case "abc" stay
    // as they are.
    EXPECT_EQ(rt.vars().get("CCARTYPE").textOr(), rt.eval().eval(c.formula).value.textOr());
    EXPECT_EQ(rt.tables().current().alias(), kWDataTable);
  }
  // The other three code formulas run in the same cascade and find their names, padded to the NAME
  // width.
  EXPECT_EQ(rt.vars().get("CCOMNAME").textOr(), "First company       ");
  EXPECT_EQ(rt.vars().get("CSUBNAME").textOr(), "First contractor    ");
  EXPECT_EQ(rt.vars().get("CPRONAME").textOr(), "Sand                ");
  EXPECT_TRUE(faults.faults.empty());
}

// ---- REMCHECK ----

TEST_F(CalcTest, RemarkLimit) {
  const struct {
    const char* limit;
    const char* text;
    bool pass;
    const char* message;
  } cases[] = {
      {"", "150 kg", true, ""},
      {"   ", "999", true, ""},
      {"100", "150 kg", false, "Document > 100"},
      {"100", "ABC", true, ""},  // leading number 0
      {"100", "100", true, ""},
      {"100", "  100.001", false, "Document > 100"},
      {"500.50", "600", false, "Document > 500.50"},
      {" 100 t", "-150", true, ""},
  };
  // Both the limit and the text are read by their leading number after any blanks. A blank limit
  // passes anything, "ABC" reads as 0, and 100 equals the limit and passes. Only a text above the
  // limit fails; " 100 t" reads as 100, so -150 passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.limit) + " / " + c.text);
    messages.shown.clear();
    EXPECT_EQ(calc.REMCHECK("Document", c.text, c.limit), c.pass);
    if (c.pass) {
      EXPECT_TRUE(messages.shown.empty());
    } else {
      ASSERT_EQ(messages.shown.size(), 1u);
      // The message joins the process title and "name > limit", with the limit quoted as written,
      // as in "500.50".
      EXPECT_EQ(messages.shown[0], std::string("Weighing Process|") + c.message);
    }
  }
  // A public MMENU_PROCESS replaces the default title.
  rt.vars().declarePublic("MMENU_PROCESS", Value("ชั่งน้ำหนัก"));
  messages.shown.clear();
  EXPECT_FALSE(calc.REMCHECK("Remark", "7", "5"));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], "ชั่งน้ำหนัก|Remark > 5");
}

// ---- Screen variables ----

class ScreenVariablesTest : public wbtest::WeighingFixture {};

TEST_F(ScreenVariablesTest, DeclaredEmptyAndReleased) {
  rt.vars().declarePublic("CGROSS", Value::number(77));  // an earlier run's value is not kept
  declareScreenVariables(rt.vars());
  // There are 27 screen variables, and the 77 left in CGROSS is replaced by an empty value.
  EXPECT_EQ(screenVariables().size(), 27u);
  for (const ScreenVariable& v : screenVariables()) {
    SCOPED_TRACE(v.name);
    const Value* value = rt.vars().find(v.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->typeLetter(), v.type);
    EXPECT_TRUE(isEmptyValue(*value));
  }
  // Expressions see the same emptiness: a blank CTICKET, an empty CDATE and a zero CDNET.
  EXPECT_TRUE(rt.eval().eval("CTICKET == \"\" .AND. empty(CDATE) .AND. CDNET == 0").value.logicalOr());
  releaseScreenVariables(rt.vars());
  for (const ScreenVariable& v : screenVariables()) EXPECT_FALSE(rt.vars().exists(v.name)) << v.name;

  declareScreenVariables(rt.vars(), false);  // a report run: no code names
  // Passing false leaves out the four code-name variables, while the code fields and the results
  // are still declared.
  for (const char* name : {"CCARNAME", "CCOMNAME", "CSUBNAME", "CPRONAME"}) EXPECT_FALSE(rt.vars().exists(name));
  EXPECT_TRUE(rt.vars().exists("CCARTYPE"));
  EXPECT_TRUE(rt.vars().exists("CDNET"));
}

// ---- Expression functions ----

class FunctionsTest : public CalcTest {
 protected:
  FunctionsTest() {
    // The weighing functions reach the view through a callback that returns this fixture's
    // RecordingView.
    registerWeighingFunctions(rt, [this] { return &view; });
  }
  Value eval(const std::string& text) {
    EvalResult r = rt.eval().eval(text);
    // Any evaluation failure fails the test and reports the expression text.
    EXPECT_TRUE(r.ok) << text;
    return r.value;
  }
  RecordingView view;
};

TEST_F(FunctionsTest, CallableFromExpressions) {
  setNum("CGROSS", 300);
  setNum("CTARE", 100);
  setText("RK3COND", "\"line\"");
  // From an expression, TRPROCSAY(9) applies only the RK3 formula and then recalculates. CNET =
  // 300 - 100 = 200, and the view sees CREMARK3 followed by the five results.
  EXPECT_TRUE(eval("TRPROCSAY(9)").log());
  EXPECT_EQ(rt.vars().get("CREMARK3").textOr(), "line");
  EXPECT_EQ(num("CNET"), 200);
  EXPECT_EQ(view.log, "CREMARK3 CNET CQTY CAMOUNT CTOTAL CDNET");

  view.log.clear();
  // PROCCALC returns nil; .F. refreshes nothing, while .T. refreshes the five results.
  EXPECT_TRUE(eval("PROCCALC(.F.)").isNil());
  EXPECT_EQ(view.log, "");
  eval("PROCCALC(.T.)");
  EXPECT_EQ(view.log, "CNET CQTY CAMOUNT CTOTAL CDNET");

  // REMCHECK returns a logical and shows the same message as a direct call, and a blank limit
  // passes.
  EXPECT_FALSE(eval("REMCHECK(\"Document\", \"150 kg\", \"100\")").log());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], "Weighing Process|Document > 100");
  EXPECT_TRUE(eval("REMCHECK(\"Document\", \"150 kg\", \"\")").log());
  EXPECT_TRUE(faults.faults.empty());

  // A text position is refused: the evaluation fails and the fault names TRPROCSAY.
  EXPECT_FALSE(rt.eval().eval("TRPROCSAY(\"7\")").ok);
  ASSERT_EQ(faults.faults.size(), 1u);
  EXPECT_EQ(faults.faults[0].operation, "TRPROCSAY");
}

TEST_F(FunctionsTest, FormulaThatCallsTheCalculationIsStoppedOnce) {
  setNum("CGROSS", 500);
  // The quantity formula calls PROCCALC again from inside the running calculation.
  setText("QTYCOND", "eval({|| PROCCALC(.F.), CNET})");
  calc.PROCCALC(false);
  // The nested call is stopped with a single TooDeep fault, yet the block still goes on to return
  // CNET, so CQTY = 500.
  ASSERT_EQ(faults.faults.size(), 1u);
  EXPECT_EQ(faults.faults[0].subCode, basecode::TooDeep);
  EXPECT_EQ(num("CQTY"), 500);

  // The depth is free again for the next call.
  faults.faults.clear();
  calc.PROCCALC(false);
  // The outer call is not stopped itself; only its nested call faults again, once.
  EXPECT_EQ(faults.faults.size(), 1u);
}

}  // namespace
