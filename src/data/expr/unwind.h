#pragma once
// Signals that unwind the tree walk of an expression. A node that raises a
// fault the handler answers with Retry throws RetrySignal, and the nearest
// `retrying` around a node's work runs that work again; any other end of the
// evaluation throws AbortSignal. The evaluator's entry points catch both:
// neither ever leaves them.
#include "data/expr/value.h"

namespace wb::expr {

struct RetrySignal {};
struct AbortSignal {};

template <class F>
Value retrying(F&& f) {
  for (;;) {
    try {
      return f();
    } catch (const RetrySignal&) {
    }
  }
}

}  // namespace wb::expr
