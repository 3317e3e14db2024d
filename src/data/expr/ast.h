#pragma once
// Internal: the tree that the parser builds and the evaluator walks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/expr/datasource.h"
#include "data/expr/evaluator.h"
#include "data/expr/registry.h"
#include "data/expr/value.h"

namespace wb::expr {

enum class Op {
  Add, Sub, Mul, Div, Mod, Pow,
  Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains,
  And, Or,
};
const char* opText(Op op);

struct Node {
  virtual ~Node() = default;
  virtual Value eval(Evaluator& ev) const = 0;
  int pos = 0;  // byte offset in the text, for messages
};
using NodePtr = std::unique_ptr<Node>;

struct Literal : Node {
  Value value;
  Value eval(Evaluator&) const override { return value; }
};

struct ArrayLit : Node {
  std::vector<NodePtr> items;
  Value eval(Evaluator& ev) const override;
};

// "(a, b, c)": each in turn, the last one's value.
struct ListExpr : Node {
  std::vector<NodePtr> items;
  Value eval(Evaluator& ev) const override;
};

struct Program;

struct BlockLit : Node {
  int params = 0;
  std::vector<NodePtr> body;
  std::string text;
  const Program* program = nullptr;  // owner, kept alive by block values
  Value eval(Evaluator& ev) const override;
};

// A parameter of an enclosing block: `up` frames out, slot `index`.
struct ParamRef : Node {
  int up = 0;
  int index = 0;
  Value eval(Evaluator& ev) const override;
  Value* slot(Evaluator& ev) const;
};

// Cached position of a field, valid while the data source's layout stamp and
// the area stay the same.
struct FieldCache {
  const DataSource* source = nullptr;
  std::uint64_t stamp = ~std::uint64_t{0};
  int area = -1;
  int index = -1;
};

// A bare name: a field of the current work area, else a memory variable.
struct Name : Node {
  std::string name;  // upper case
  mutable FieldCache cache;
  Value eval(Evaluator& ev) const override;
  // The current area's field position, -1 when none.
  int fieldIn(Evaluator& ev, int& area) const;
};

// M->name / MEMVAR->name
struct MemvarRef : Node {
  std::string name;
  Value eval(Evaluator& ev) const override;
};

// alias->field, FIELD->field, (expr)->field
struct FieldRef : Node {
  std::string alias;  // upper case; empty with aliasExpr or for FIELD->
  NodePtr aliasExpr;
  bool current = false;  // FIELD->
  std::string field;
  mutable FieldCache cache;
  Value eval(Evaluator& ev) const override;
  // Resolves area and field, raising faults; returns false after Default.
  void resolve(Evaluator& ev, int& area, int& index) const;
};

// alias->(expr): the expression with that alias's area selected, the
// previous area selected again afterwards.
struct AliasExpr : Node {
  std::string alias;
  NodePtr inner;
  Value eval(Evaluator& ev) const override;
};

struct Macro : Node {
  NodePtr source;  // gives the text
  Value eval(Evaluator& ev) const override;
};

struct Call : Node {
  std::string name;  // upper case
  std::vector<NodePtr> args;  // null for an empty argument
  mutable const FunctionEntry* entry = nullptr;
  mutable const FunctionRegistry* entryFrom = nullptr;  // the registry `entry` came from
  Value eval(Evaluator& ev) const override;
};

struct Iif : Node {
  NodePtr cond, a, b;
  Value eval(Evaluator& ev) const override;
};

struct Unary : Node {
  char op = '-';  // '-', '+', '!'
  NodePtr x;
  Value eval(Evaluator& ev) const override;
};

struct Binary : Node {
  Op op = Op::Add;
  NodePtr a, b;
  Value eval(Evaluator& ev) const override;
};

struct Index : Node {
  NodePtr base;
  NodePtr index;
  Value eval(Evaluator& ev) const override;
};

struct Assign : Node {
  NodePtr target;  // Name, MemvarRef, FieldRef, ParamRef or Index
  NodePtr value;
  bool compound = false;
  Op op = Op::Add;  // for +=, -=, ...
  Value eval(Evaluator& ev) const override;
};

struct Program {
  std::string text;
  NodePtr root;
  std::weak_ptr<const Program> self;  // lets block values keep the tree alive
};

// Operator semantics shared by the tree and the functions.
Value applyBinary(Evaluator& ev, Op op, Value a, Value b);
// <0, 0, >0 under the non-exact rule: equal when `a` begins with `b`.
int compareText(const std::string& a, const std::string& b);

std::shared_ptr<Program> parseProgram(std::string_view text, std::string& error);

}  // namespace wb::expr
