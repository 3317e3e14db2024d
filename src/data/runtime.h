#pragma once
// The one runtime context of the program, made once by main (and by each
// test that needs it): the work areas, the memory variables, the functions
// that expressions can call, the evaluator, the call stack, table access with
// retry, and the fault handler every layer reports to. No other globals.
#include <memory>
#include <string>
#include <string_view>

#include "data/callstack.h"
#include "data/dbf/fault.h"
#include "data/dbf/workspace.h"
#include "data/engine_source.h"
#include "data/expr/evaluator.h"
#include "data/expr/memvars.h"
#include "data/expr/registry.h"
#include "data/services.h"
#include "data/table_access.h"

namespace wb {

// Captions by label variable: the variable's text when the label set holds
// it, else the English default.
class VarLabels final : public LabelSource {
 public:
  explicit VarLabels(const MemVars& vars) : vars_(vars) {}
  std::string label(std::string_view name, std::string_view englishDefault) const override;

 private:
  const MemVars& vars_;
};

class Runtime {
 public:
  explicit Runtime(MessageService& messages);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  dbf::Workspace& tables() { return tables_; }
  MemVars& vars() { return vars_; }
  FunctionRegistry& functions() { return functions_; }
  Evaluator& eval() { return *evaluator_; }
  CallStack& callStack() { return callStack_; }
  TableAccess& access() { return *access_; }
  MessageService& messages() { return messages_; }
  const LabelSource& labels() const { return labels_; }
  DataSource& data() { return data_; }

  // The fault handler every layer reports to. Until one is installed, the
  // engine's own handler settles the silent cases and answers Default.
  FaultHandler& faults() { return forwarder_; }
  void installFaultHandler(FaultHandler* handler) { forwarder_.target = handler; }
  // Faults handed to the handler so far that it reports to the operator (all
  // but the silent ones: a zero divisor, a table or append lock another
  // station holds). An operation compares it before and after to know
  // whether its failure has been told already (see FailureNotice).
  long faultsReported() const { return forwarder_.reported; }

  // The table folder (CDRV1, with its trailing separator as stored).
  std::string tableFolder() const;

  // The index-key callback for a key text: evaluated with the indexed area
  // current; a key that cannot be evaluated gives an empty text key.
  dbf::KeyFn compileKey(const std::string& keyText);

 private:
  struct Forwarder final : FaultHandler {
    FaultHandler* target = nullptr;
    FaultHandler* fallback = nullptr;
    long reported = 0;
    FaultAnswer handle(const FaultRecord& fault) override;
  };

  MessageService& messages_;
  MemVars vars_;
  VarLabels labels_{vars_};
  FunctionRegistry functions_;
  dbf::Workspace tables_;
  EngineDataSource data_{tables_};
  CallStack callStack_;
  Forwarder forwarder_;
  std::unique_ptr<FaultHandler> engineDefault_;
  std::unique_ptr<Evaluator> evaluator_;
  std::unique_ptr<TableAccess> access_;
};

// Registers OPEN, NET_USE, REC_LOCK, FIL_LOCK, ADD_REC, E_SEEK and CONSEC as
// expression functions of the runtime.
void registerTableFunctions(Runtime& rt);

}  // namespace wb
