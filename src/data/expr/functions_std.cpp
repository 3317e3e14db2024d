// The run-time functions of expressions: texts, numbers, dates, arrays,
// blocks, and the read-only view of the open tables, each group in its own
// file (functions_text, functions_numbers, functions_values,
// functions_tables).
#include "data/expr/builtin_args.h"

namespace wb {

void registerStandardFunctions(FunctionRegistry& r) {
  builtin::addTextFunctions(r);
  builtin::addNumberAndDateFunctions(r);
  builtin::addValueAndArrayFunctions(r);
  builtin::addTableFunctions(r);
}

}  // namespace wb
