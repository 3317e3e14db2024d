#include "data/callstack.h"

#include <gtest/gtest.h>

#include "data/runtime.h"

using wb::CallGuard;
using wb::CallStack;
using wb::FaultArg;

TEST(CallStack, GuardsFollowTheCallsAndSnapshotStartsInnermost) {
  CallStack stack;
  {
    CallGuard outer(stack, "MAIN", "kovra.cpp", 10);
    {
      CallGuard inner(stack, "OPEN", "data.cpp", 20);
      inner.param(FaultArg{'C', "WData", 0}).line(25);
      // The outer guard still reaches its own frame while an inner one is open.
      outer.line(11).local(FaultArg{'N', "3", 0});
      auto snap = stack.snapshot();
      ASSERT_EQ(snap.size(), 2u);
      EXPECT_EQ(snap[0].function, "OPEN");
      EXPECT_EQ(snap[0].line, 25);
      EXPECT_EQ(snap[0].params.at(0).value.text, "WData");
      EXPECT_EQ(snap[1].function, "MAIN");
      EXPECT_EQ(snap[1].line, 11);
      EXPECT_EQ(snap[1].locals.at(0).value.text, "3");
    }
    EXPECT_EQ(stack.depth(), 1u);
    // A bare push left behind goes with the guard below it.
    stack.push("LEAK", "x.cpp");
  }
  EXPECT_TRUE(stack.empty());
  stack.pop();  // harmless on an empty stack
  EXPECT_TRUE(stack.empty());
}

TEST(CallStack, SecretValuesNeverHoldTheirText) {
  CallStack stack;
  CallGuard g(stack, "USERCHECK", "kovra.cpp", 5);
  g.param(FaultArg{'C', "ADMIN", 0})
      .secretParam()
      .setLocal(2, FaultArg{'C', "s3cret", 0}, true)
      .setParam(1, FaultArg{'C', "GUEST", 0});
  const auto& f = stack.top();
  ASSERT_EQ(f.params.size(), 2u);
  EXPECT_EQ(f.params[0].value.text, "GUEST");
  EXPECT_FALSE(f.params[0].secret);
  EXPECT_TRUE(f.params[1].secret);
  EXPECT_EQ(f.params[1].value.type, 'C');
  EXPECT_TRUE(f.params[1].value.text.empty());
  ASSERT_EQ(f.locals.size(), 2u);  // slot 1 left empty
  EXPECT_EQ(f.locals[0].value.type, 'U');
  EXPECT_TRUE(f.locals[1].secret);
  EXPECT_TRUE(f.locals[1].value.text.empty());
}

// The private variables a call declares are listed with that call, after its
// own locals, and a guard given no file names the caller's source file and
// line.
TEST(CallStack, PrivatesBelongToTheCallThatDeclaredThem) {
  struct : wb::MessageService {
    void info(const std::string&, const std::string&) override {}
    void alert(const std::string&, const std::string&) override {}
    bool yesNo(const std::string&, const std::string&) override { return false; }
  } messages;
  wb::Runtime rt(messages);
  wb::MemVars& vars = rt.vars();
  vars.declarePublic("CUSER", wb::Value("ADMIN"));  // a public belongs to no call
  const int line = __LINE__ + 1;
  CallGuard main(rt.callStack(), "MAIN");
  std::vector<wb::CallFrame> snap;
  {
    CallGuard report(rt.callStack(), "REPORT");
    report.local(FaultArg{'N', "1", 0});
    wb::PrivateFrame reportVars(vars);
    vars.declarePrivate("CEJECT", wb::Value("N"));
    vars.declarePrivate("NACTUAL", wb::Value::number(3));
    {
      CallGuard line2(rt.callStack(), "REPLINE");
      wb::PrivateFrame lineVars(vars);
      vars.declarePrivate("CSUB", wb::Value::array(wb::Array(30, wb::Value::number(0))));
      snap = rt.callStack().snapshot();
    }
  }
  ASSERT_EQ(snap.size(), 3u);
  EXPECT_EQ(snap[2].function, "MAIN");
  EXPECT_EQ(snap[2].file, "callstack_test.cpp");
  EXPECT_EQ(snap[2].line, line);
  EXPECT_TRUE(snap[2].locals.empty());
  ASSERT_EQ(snap[1].locals.size(), 3u);
  EXPECT_EQ(snap[1].locals[0].value.text, "1");
  EXPECT_EQ(snap[1].locals[1].value.type, 'C');
  EXPECT_EQ(snap[1].locals[1].value.text, "N");
  EXPECT_EQ(snap[1].locals[2].value.text, "3");
  ASSERT_EQ(snap[0].locals.size(), 1u);
  EXPECT_EQ(snap[0].locals[0].value.type, 'A');
  EXPECT_EQ(snap[0].locals[0].value.length, 30u);
  // Once the calls have returned their privates are gone with them.
  EXPECT_EQ(rt.callStack().snapshot().at(0).locals.size(), 0u);
}
