#include "data/callstack.h"

#include <gtest/gtest.h>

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
