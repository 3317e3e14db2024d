/*
 * Evaluates "1+2" with standard functions, no variables and a handler answering Default, and
 * expects success with 3.
 */
#include <gtest/gtest.h>
#include "data/expr/evaluator.h"
TEST(Smoke, Adds) {
  struct H : wb::FaultHandler { wb::FaultAnswer handle(const wb::FaultRecord&) override { return wb::FaultAnswer::Default; } } h;
  wb::MemVars vars; wb::FunctionRegistry reg; wb::registerStandardFunctions(reg);
  wb::Evaluator ev(vars, reg, h);
  auto r = ev.eval("1+2");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.n(), 3);
}
