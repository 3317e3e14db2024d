// Fault handling, compiled reuse, code blocks, and the variable store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "expr/env.h"

namespace wbtest {
namespace {

using wb::FaultAnswer;

// The handler records the fault and answers with the default, which settles 10/0 as 0, so the
// result is 5 + 0. The record holds the operator and both operands in log form.
TEST(Faults, ZeroDivisorIsOfferedToTheHandlerAndSettledAsZero) {
  ExprEnv env;
  const auto r = env.ev.eval("5 + 10/0");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.n(), 5);
  ASSERT_EQ(env.faults.faults.size(), 1u);
  const wb::FaultRecord& f = env.faults.faults[0];
  EXPECT_EQ(f.genCode, wb::gencode::ZeroDiv);
  EXPECT_EQ(f.subsystem, "BASE");
  EXPECT_TRUE(f.canDefault);
  EXPECT_EQ(f.operation, "/");
  ASSERT_TRUE(f.args.has_value());
  ASSERT_EQ(f.args->size(), 2u);
  EXPECT_EQ((*f.args)[0].type, 'N');
  EXPECT_EQ((*f.args)[0].text, "10");
}

// Unlike a zero divisor, a type mismatch fails the evaluation when the handler answers with the
// default, but the record still says a retry may be offered.
TEST(Faults, RecordCarriesOperationAndArguments) {
  ExprEnv env;
  env.vars.setText("S", "abc");
  EXPECT_FALSE(env.ev.eval("S + 1").ok);
  ASSERT_EQ(env.faults.faults.size(), 1u);
  const wb::FaultRecord& f = env.faults.faults[0];
  EXPECT_EQ(f.genCode, wb::gencode::Arg);
  EXPECT_EQ(f.operation, "+");
  ASSERT_TRUE(f.args);
  EXPECT_EQ((*f.args)[0].type, 'C');
  EXPECT_EQ((*f.args)[0].text, "abc");
  EXPECT_EQ((*f.args)[1].text, "1");
  EXPECT_TRUE(f.canRetry);
}

// The operation field carries the unknown name in upper case, even when it was written in lower
// case ("nofn" is recorded as "NOFN").
TEST(Faults, UnknownNamesAndFunctionsNameThemselves) {
  ExprEnv env;
  EXPECT_FALSE(env.ev.eval("1 + NOSUCH").ok);
  EXPECT_FALSE(env.ev.eval("nofn(1)").ok);
  ASSERT_EQ(env.faults.faults.size(), 2u);
  EXPECT_EQ(env.faults.faults[0].genCode, wb::gencode::NoVar);
  EXPECT_EQ(env.faults.faults[0].operation, "NOSUCH");
  EXPECT_EQ(env.faults.faults[1].genCode, wb::gencode::NoFunc);
  EXPECT_EQ(env.faults.faults[1].operation, "NOFN");
}

// A handler that creates the missing variable and asks for a retry, as an
// operator fixing the cause would.
class FixingHandler : public wb::FaultHandler {
 public:
  // Holds the shared variable store, so the variable it creates is visible to the evaluator that
  // faulted.
  explicit FixingHandler(wb::MemVars& vars) : vars_(vars) {}
  // Only a missing variable is repaired: it sets LATE to 7 and asks for a retry. Any other fault
  // is answered with the default. calls counts every fault offered.
  FaultAnswer handle(const wb::FaultRecord& f) override {
    ++calls;
    if (f.genCode == wb::gencode::NoVar) {
      vars_.setNumber("LATE", 7);
      return FaultAnswer::Retry;
    }
    return FaultAnswer::Default;
  }
  int calls = 0;

 private:
  wb::MemVars& vars_;
};

TEST(Faults, RetryEvaluatesTheFailingOperationAgain) {
  ExprEnv env;
  FixingHandler fixing(env.vars);
  // This evaluator is built without the in-memory tables and uses the fixing handler instead of
  // the recording one.
  wb::Evaluator ev(env.vars, env.functions, fixing);
  const auto r = ev.eval("1 + LATE * 2");
  ASSERT_TRUE(r.ok);
  // After the retry, LATE reads 7, so 1 + 7 * 2 gives 15 with one handler call.
  EXPECT_EQ(r.value.n(), 15);
  EXPECT_EQ(fixing.calls, 1);
}

TEST(Faults, RetryAfterASyntaxErrorParsesAgainAndDefaultGivesUp) {
  ExprEnv env;
  // The handler gives these answers in order. The expected count shows the parse repeated after
  // each Retry, and a third fault answered with the default once the list is used up.
  env.faults.answers = {FaultAnswer::Retry, FaultAnswer::Retry};
  EXPECT_FALSE(env.ev.eval("1 +").ok);
  EXPECT_EQ(env.faults.faults.size(), 3u);  // two retries, then the default
  EXPECT_EQ(env.faults.faults.back().genCode, wb::gencode::Syntax);
}

TEST(Faults, ADefaultedFaultDoesNotLeakIntoTheNextEvaluation) {
  ExprEnv env;
  // A fault raised inside a block and answered with the default must not leave state that makes
  // the next evaluation fail.
  EXPECT_FALSE(env.ev.eval("eval({|a| a + NOSUCH}, 1)").ok);
  const auto r = env.ev.eval("eval({|a| a + 1}, 1)");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.n(), 2);
}

TEST(Faults, RunawayRecursionIsStoppedWithAFault) {
  ExprEnv env;
  // Three forms of self-reference: a block that calls itself, a macro that expands to itself, and
  // a TYPE text that runs the same TYPE. The first two must fail. TYPE still succeeds.
  EXPECT_FALSE(env.ev.eval("(b := {|| eval(b)}, eval(b))").ok);
  env.vars.setText("M1", "&M1");
  EXPECT_FALSE(env.ev.eval("&M1").ok);
  env.vars.setText("T1", "type(T1)");
  EXPECT_TRUE(env.ev.eval("type(T1)").ok);  // TYPE never faults
}

TEST(Faults, DeepNestingIsASyntaxErrorNotACrash) {
  ExprEnv env;
  // 5000 nested parentheses, and then 5000 unary minuses, must end in a syntax fault rather than
  // overflow the stack.
  EXPECT_FALSE(env.ev.eval(std::string(5000, '(') + "1" + std::string(5000, ')')).ok);
  EXPECT_EQ(env.faults.faults.back().genCode, wb::gencode::Syntax);
  EXPECT_FALSE(env.ev.eval(std::string(5000, '-') + "1").ok);
}

TEST(Faults, LongChainsAreBoundedButOrdinaryOnesPass) {
  ExprEnv env;
  std::string sum = "1";
  // A chain of 101 terms sums to 101. The 100001-term chain below must be rejected as a syntax
  // fault, and so must 100000 subscripts.
  for (int i = 0; i < 100; ++i) sum += "+1";
  const auto r = env.ev.eval(sum);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.n(), 101);
  std::string huge = "1";
  for (int i = 0; i < 100000; ++i) huge += "+1";
  EXPECT_FALSE(env.ev.eval(huge).ok);
  EXPECT_EQ(env.faults.faults.back().genCode, wb::gencode::Syntax);
  std::string index = "{1}";
  for (int i = 0; i < 100000; ++i) index += "[1]";
  EXPECT_FALSE(env.ev.eval(index).ok);
}

TEST(Faults, DeepRecursionThroughDeepBodiesStopsBeforeTheStackDoes) {
  ExprEnv env;
  std::string body = "eval(b)";
  // Each level of the recursion runs a body 200 parentheses deep, so the depth guard must stop it
  // before the native stack runs out.
  for (int i = 0; i < 200; ++i) body = "(" + body + ")";
  EXPECT_FALSE(env.ev.eval("(b := {|| " + body + "}, eval(b))").ok);
}

TEST(Values, DeeplyNestedArraysAreFreedWithoutRecursion) {
  ExprEnv env;
  // Each of the 60000 block calls wraps a in a new one-element array, so the top-level length is 1
  // while the nesting is 60000 deep.
  const auto r = env.ev.eval("(a := {}, aeval(array(60000), {|| a := {a}}), len(a))");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.n(), 1);
  env.vars.release("A");  // frees 60000 levels
}

TEST(Compiled, ParsedOnceEvaluatesEachTimeWithCurrentValues) {
  ExprEnv env;
  // The text is parsed once here. Each run below reads the current N, so the results are 0, 2 and
  // 4.
  auto e = env.ev.compile("N * 2");
  ASSERT_TRUE(e);
  for (int i = 0; i < 3; ++i) {
    env.vars.setNumber("N", i);
    const auto r = env.ev.run(*e);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.n(), i * 2);
  }
  EXPECT_EQ(e->text(), "N * 2");
}

TEST(Compiled, FieldPositionsFollowReopenedTables) {
  ExprEnv env;
  const int a = env.data.open("T", {{"A", 'C', 3, 0}, {"B", 'C', 3, 0}});
  env.data.append(a, {MemoryData::c("a1 "), MemoryData::c("b1 ")});
  auto e = env.ev.compile("B");
  ASSERT_EQ(env.show(env.ev.run(*e)), "C:b1 ");
  // fieldLookups counts name lookups in the tables. An unchanged count after the second run shows
  // that the field position was cached.
  const long lookups = env.data.fieldLookups;
  EXPECT_EQ(env.show(env.ev.run(*e)), "C:b1 ");
  EXPECT_EQ(env.data.fieldLookups, lookups);  // cached
  // The same area now holds a table with another layout.
  env.data.close(a);
  // The same area is filled again directly with B and A swapped. The cached position must be
  // noticed as stale, and B then read from its new first column.
  env.data.at(a).alias = "T";
  env.data.at(a).fields = {{"B", 'C', 3, 0}, {"A", 'C', 3, 0}};
  env.data.at(a).rows = {{MemoryData::c("b2 "), MemoryData::c("a2 ")}};
  env.data.at(a).deleted = {false};
  env.data.at(a).rec = 1;
  EXPECT_EQ(env.show(env.ev.run(*e)), "C:b2 ");
  // No table with that field: the variable of the name.
  env.data.close(a);
  // With the area closed, no field is named B, so the compiled name falls back to the variable.
  env.vars.setText("B", "var");
  EXPECT_EQ(env.show(env.ev.run(*e)), "C:var");
}

TEST(Compiled, IndexKeyBlockReadsEachRow) {
  ExprEnv env;
  const int w = env.data.open("wdata", {{"DATE", 'D', 8, 0}, {"TIME", 'C', 8, 0}, {"TICKET", 'C', 10, 0}});
  env.data.append(w, {MemoryData::d("20170724"), MemoryData::c("08:00:00"), MemoryData::c("0000000001")});
  env.data.append(w, {MemoryData::d("        "), MemoryData::c("09:00:00"), MemoryData::c("0000000002")});
  // keyBlock compiles an index key into a block that reads the current row of each table each time
  // it is called. An empty date renders as eight blanks through dtos.
  auto block = env.ev.keyBlock("dtos(date)+time+ticket");
  ASSERT_TRUE(block);
  env.data.goTo(w, 1);
  EXPECT_EQ(env.show(env.ev.call(*block)), "C:2017072408:00:000000000001");
  env.data.goTo(w, 2);
  EXPECT_EQ(env.show(env.ev.call(*block)), "C:        09:00:000000000002");
  // An unbalanced key text yields no block.
  EXPECT_FALSE(env.ev.keyBlock("dtos(date"));
}

TEST(Compiled, BlocksOutliveTheTextTheyCameFrom) {
  ExprEnv env;
  wb::Value block;
  {
    auto r = env.ev.eval("{|x| x * 3}");
    ASSERT_TRUE(r.ok);
    // The block value is copied out of a result whose scope ends. It must still run and keep its
    // source text afterwards.
    block = r.value;
  }
  const wb::Value arg = wb::Value::integer(4);
  const auto r = env.ev.call(block, std::span<const wb::Value>(&arg, 1));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.n(), 12);
  EXPECT_EQ(block.block()->text(), "{|x| x * 3}");
}

TEST(Registry, LaterLayersAddFunctionsThatCompiledTextsFind) {
  ExprEnv env;
  auto e = env.ev.compile("consec() + 1");
  ASSERT_TRUE(e);
  // Function names are looked up when the text runs, not when it is compiled, so a function added
  // later is found: 41 + 1 gives 42.
  EXPECT_FALSE(env.ev.run(*e).ok);  // not registered yet
  env.functions.add("Consec", [](wb::Evaluator&, wb::Args) { return wb::Value::integer(41); });
  const auto r = env.ev.run(*e);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.n(), 42);
}

TEST(Registry, AnExpressionRunsUnderAnotherEvaluatorWithItsFunctions) {
  ExprEnv env;
  auto e = env.ev.compile("f()");
  env.functions.add("F", [](wb::Evaluator&, wb::Args) { return wb::Value("first"); });
  EXPECT_EQ(env.show(env.ev.run(*e)), "C:first");
  {
    ExprEnv other;
    other.functions.add("F", [](wb::Evaluator&, wb::Args) { return wb::Value("second"); });
    // A compiled expression is not tied to the evaluator that compiled it. Each run uses the
    // function registry of the evaluator that runs it.
    EXPECT_EQ(other.show(other.ev.run(*e)), "C:second");
  }
  EXPECT_EQ(env.show(env.ev.run(*e)), "C:first");
}

TEST(Registry, FileLooksForTheFileWithoutRegardToCase) {
  ExprEnv env;
  // The pid and the address of env make the folder name unique to this process and test. The
  // folder is removed by hand at the end.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("wb_expr_file_" + std::to_string(::getpid()) + "_" +
                                                std::to_string(reinterpret_cast<std::uintptr_t>(&env)));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "Ticket.Bar") << "x";
  env.vars.setText("P", dir.string() + "/");
  // The file exists as Ticket.Bar, so the upper-case name must match it regardless of case. An
  // empty name gives false.
  EXPECT_EQ(env.run("file(P + \"TICKET.BAR\")"), "L:.T.");
  EXPECT_EQ(env.run("file(P + \"none.bar\")"), "L:.F.");
  EXPECT_EQ(env.run("file(\"\")"), "L:.F.");
  std::filesystem::remove_all(dir);
}

TEST(Registry, OnlyReservedNamesMayBeShortened) {
  wb::FunctionRegistry reg;
  wb::registerStandardFunctions(reg);
  ASSERT_NE(reg.find("tran"), nullptr);
  EXPECT_EQ(reg.find("tran")->name, "TRANSFORM");
  EXPECT_EQ(reg.find("REPL")->name, "REPLICATE");
  EXPECT_EQ(reg.find("alltrim")->name, "ALLTRIM");
  // ALLTRIM is not a reserved name, so only its full spelling is found. tra is shorter than four
  // letters, so it is not found either.
  EXPECT_EQ(reg.find("ALLT"), nullptr);  // not a reserved name
  EXPECT_EQ(reg.find("tra"), nullptr);
  for (std::string_view name : wb::FunctionRegistry::reservedNames())
    EXPECT_NE(reg.find(name), nullptr) << name;
}

TEST(Values, FaultArgumentsUseTheLogForms) {
  struct Case {
    wb::Value v;
    char type;
    const char* text;
    std::size_t length;
  };
  // A number keeps its decimals in log form, a date is written dd/mm/yyyy, an array is written as
  // "{ ... }" with its element count in length, and NIL has type U and empty text.
  const Case cases[] = {
      {wb::Value("abc"), 'C', "abc", 0},
      {wb::Value::number(12.5, 2), 'N', "12.50", 0},
      {wb::Value::number(-3), 'N', "-3", 0},
      {wb::Value(wb::dateFromYmd(2017, 1, 2)), 'D', "02/01/2017", 0},
      {wb::Value::logical(true), 'L', ".T.", 0},
      {wb::Value::array({wb::Value(), wb::Value()}), 'A', "{ ... }", 2},
      {wb::Value(), 'U', "", 0},
  };
  for (const Case& c : cases) {
    const wb::FaultArg a = wb::faultArgOf(c.v);
    EXPECT_EQ(a.type, c.type);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.length, c.length);
  }
  ExprEnv env;
  const wb::FaultArg b = wb::faultArgOf(env.ev.eval("{|| 1}").value);
  EXPECT_EQ(b.type, 'B');
  EXPECT_EQ(b.text, "{|| ... }");
}

TEST(MemVars, PrivatesHideAndReleaseWithTheirFrame) {
  wb::MemVars v;
  v.declarePublic("cUser", wb::Value("boss"));
  EXPECT_EQ(v.text("CUSER"), "boss");
  {
    // The frame is released when this scope ends. Privates declared in it hide a public of the
    // same name until then.
    wb::PrivateFrame screen(v);
    v.declarePrivate("cuser", wb::Value("clerk"));
    EXPECT_EQ(v.text("CUser"), "clerk");
    v.set("CUSER", wb::Value("clerk2"));  // the visible one
    // Setting an undeclared name inside the frame creates a private of this frame, so it
    // disappears with the frame.
    v.set("cTemp", wb::Value("t"));        // undeclared: private of this frame
    EXPECT_TRUE(v.exists("CTEMP"));
  }
  EXPECT_EQ(v.text("cUser"), "boss");
  EXPECT_FALSE(v.exists("cTemp"));
}

TEST(MemVars, NamesAreComparedInFull) {
  wb::MemVars v;
  // The two names differ only by a trailing 0. Neither may match the other, and a shorter prefix
  // matches neither.
  v.setText("MMESS_MONTH1", "a");
  v.setText("MMESS_MONTH10", "b");
  EXPECT_EQ(v.text("mmess_month1"), "a");
  EXPECT_EQ(v.text("MMESS_MONTH10"), "b");
  EXPECT_FALSE(v.exists("MMESS_MONTH"));
}

TEST(MemVars, PublicDefaultsAndRelease) {
  wb::MemVars v;
  // A public declared without a value starts as a logical. Declaring it again leaves its value
  // unchanged.
  v.declarePublic("LWEI");
  EXPECT_TRUE(v.find("lwei")->isLogical());
  v.setLogical("LWEI", true);
  v.declarePublic("LWEI");  // declaring again keeps the value
  EXPECT_TRUE(v.logical("LWEI"));
  v.pushFrame();
  v.declarePrivate("LWEI", wb::Value::integer(1));
  // release removes the innermost visible variable, here the private, so the public becomes
  // visible again. A second release removes the public, and a third reports false.
  EXPECT_TRUE(v.release("LWEI"));  // the private goes
  EXPECT_TRUE(v.logical("LWEI"));
  v.popFrame();
  EXPECT_TRUE(v.release("lwei"));
  EXPECT_FALSE(v.exists("LWEI"));
  EXPECT_FALSE(v.release("LWEI"));
  v.popFrame();  // no frame: harmless
  // number returns the given default when the variable does not exist.
  EXPECT_EQ(v.number("NONE", -1), -1);
}

TEST(MemVars, EvaluatorAssignmentCreatesPrivateOfTheCurrentFrame) {
  ExprEnv env;
  env.vars.pushFrame();
  // Assigning to an unknown name creates a private of the frame pushed above, so popping that
  // frame removes it.
  ASSERT_TRUE(env.ev.eval("cNew := 5").ok);
  EXPECT_TRUE(env.vars.exists("CNEW"));
  env.vars.popFrame();
  EXPECT_FALSE(env.vars.exists("CNEW"));
}

}  // namespace
}  // namespace wbtest

namespace wbtest {
namespace {

// No formula, template line or index key can run away: an evaluation that
// takes more steps than the generous bound faults, whatever site runs it.
TEST(StepBound, NestedLoopsOverLargeArraysFaultInsteadOfFreezingTheStation) {
  ExprEnv env;
  // The bound is lowered so that the test reaches it at once; the program's
  // own bound is about half a second of work.
  env.ev.setStepLimit(100000);
  ASSERT_TRUE(env.ev.eval("A := ARRAY(3000)").ok);
  // A 3000-element array visited inside a visit of itself makes 3000 × 3000 inner block calls, far
  // above the limit of 100000 set above.
  const std::string runaway = "AEVAL(A, {|x| AEVAL(A, {|y| y})})";  // nine million block calls
  EXPECT_FALSE(env.ev.eval(runaway).ok);
  ASSERT_EQ(env.faults.faults.size(), 1u);
  // Running out of steps is recorded with the TooLong subcode and offers no retry.
  EXPECT_EQ(env.faults.faults[0].subCode, wb::basecode::TooLong);
  EXPECT_FALSE(env.faults.faults[0].canRetry);
  // Compiled once and run, as formulas are.
  auto compiled = env.ev.compile(runaway);
  ASSERT_TRUE(compiled);
  EXPECT_FALSE(env.ev.run(*compiled).ok);
  // An index key runs as a code block: the same bound for each call.
  auto key = env.ev.keyBlock(runaway);
  ASSERT_TRUE(key);
  EXPECT_FALSE(env.ev.call(*key).ok);
  // The direct evaluation, the compiled run and the key block call each add exactly one record,
  // for three in all.
  EXPECT_EQ(env.faults.faults.size(), 3u);
}

TEST(StepBound, EachEvaluationHasItsOwnCountAndNestedTextsCountToo) {
  ExprEnv env;
  env.ev.setStepLimit(10000);
  // With a limit of 10000, a single pass over 4000 elements fits. Three passes in a row succeed
  // only if each evaluation starts its count from zero.
  ASSERT_TRUE(env.ev.eval("A := ARRAY(4000)").ok);
  // Under the bound, again and again: the count starts afresh each time.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(env.ev.eval("AEVAL(A, {|x| x})").ok) << i;
  EXPECT_TRUE(env.faults.faults.empty());
  // Work hidden in macros and TYPE() counts against the evaluation that runs it.
  for (const char* text : {"AEVAL(A, {|x| &(\"AEVAL(A, {|y| y})\")})", "AEVAL(A, {|x| TYPE(\"AEVAL(A, {|y| y})\")})",
                           "AEVAL(A, {|x| AEVAL(A, {|y| y})})"}) {
    // The records are cleared before each text, so each text must add exactly one TooLong record.
    // Work inside a macro or TYPE counts toward the evaluation that runs it.
    env.faults.faults.clear();
    EXPECT_FALSE(env.ev.eval(text).ok) << text;
    ASSERT_EQ(env.faults.faults.size(), 1u) << text;
    EXPECT_EQ(env.faults.faults[0].subCode, wb::basecode::TooLong) << text;
  }
}

}  // namespace
}  // namespace wbtest
