#pragma once
// Registers the number, text, date and amount helpers as expression
// functions: XROUND, ZERO, SPLIT, STANG, DISC, EQCHECK, BIN2DEC, DEC2BIN,
// TDELAY, INDENT, U2A, MONTHNAME, BBYEAR, BCYEAR, BDYEAR, FIRSTDAY, LASTDAY,
// BAHT. Settings they read (CDECCOR, CPRCDEC, CDISCFIX, CLANG, MMESS_MONTHn)
// come from the evaluator's variable store.
#include "data/expr/registry.h"

namespace wb {

void registerHelperFunctions(FunctionRegistry& registry);

}  // namespace wb
