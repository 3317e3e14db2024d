// The recursive-descent parser of expression texts: lists, assignments,
// the operators by precedence, postfix indexing and aliases, calls, macros,
// code blocks and array literals, into the tree of ast.h. A text that does
// not parse (an empty one included) gives no program and the reason; the
// tokens come from lexer.h.
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "data/expr/ast.h"
#include "data/expr/lexer.h"
#include "data/expr/memvars.h"

namespace wb::expr {

namespace {

// Holds one parse: the lexer, a single token of lookahead in tok_, the current tree depth and a
// stack of block-parameter scopes. Each precedence level, from lowest to highest, is one method
// (assignment, or, and, not, relational, additive, multiplicative, power, sign, postfix, primary),
// and each calls the next one up for its operands.
class Parser {
 public:
  // Reads the first token at once, so every method can inspect tok_ without advancing first.
  Parser(std::string_view text, Program& program) : lex_(text), text_(text), program_(program) { advance(); }

  NodePtr parseAll() {
    // With Tok::End, listUntil skips its bracket check, and the expect below reports any leftover
    // token, as in "a b" or "a)".
    NodePtr root = listUntil(Tok::End);
    expect(Tok::End, "Unexpected text after the expression");
    return root;
  }

 private:
  // Bounds the depth of the tree (and so the recursion of parsing,
  // evaluating and freeing it): brackets and operator chains both count.
  static constexpr int kMaxNesting = 256;

  // The parameter names of one enclosing code block, in declaration order. Their indexes become
  // ParamRef::index.
  struct Scope {
    std::vector<std::string> params;
  };

  void advance() { tok_ = lex_.next(); }
  bool accept(Tok k) {
    if (tok_.kind != k) return false;
    advance();
    return true;
  }
  void expect(Tok k, const char* message) {
    // The SyntaxError ends the whole parse and is caught only in parseProgram.
    if (!accept(k)) throw SyntaxError(message);
  }

  // Counts one level for as long as the guarded call lasts. The destructor gives the level back
  // when the call returns or an exception passes through it.
  struct DepthGuard {
    explicit DepthGuard(int& d) : d_(d) {
      if (++d_ > kMaxNesting) throw SyntaxError("Expression nested too deeply");
    }
    ~DepthGuard() { --d_; }
    int& d_;
  };

  // A left-associative chain (a+b+c...) deepens the tree by one per link.
  struct ChainGuard {
    explicit ChainGuard(int& d) : d_(d) {}
    // Each link costs one level, and all of them are given back together when the loop's method
    // returns. For "a+b+c", addExpr steps twice, so depth_ is 2 higher until it returns.
    void step() {
      ++links_;
      if (++d_ > kMaxNesting) throw SyntaxError("Expression nested too deeply");
    }
    ~ChainGuard() { d_ -= links_; }
    int& d_;
    int links_ = 0;
  };

  // Every node records the text offset of the token that began it.
  template <class T>
  std::unique_ptr<T> make(int pos) {
    auto n = std::make_unique<T>();
    n->pos = pos;
    return n;
  }

  // a, b, c up to (not including) `end`; one item stays itself.
  NodePtr listUntil(Tok end) {
    const int pos = tok_.pos;
    std::vector<NodePtr> items;
    items.push_back(expression());
    while (accept(Tok::Comma)) items.push_back(expression());
    // Only RParen reaches this check with a real end. In "(a b)" or "(a]", the token after the
    // last item is not ')', so the error is raised here rather than at the caller's expect.
    if (tok_.kind != end && end != Tok::End) throw SyntaxError("Unbalanced brackets");
    // "(a)" yields the bare node for a, which is why "(a) := 1" still passes isAssignable.
    if (items.size() == 1) return std::move(items.front());
    auto list = make<ListExpr>(pos);
    list->items = std::move(items);
    return list;
  }

  NodePtr expression() {
    // Each list item, argument and index counts a level here. primary() counts another, so every
    // bracket nesting costs at least two.
    DepthGuard g(depth_);
    return assignment();
  }

  // Decided by the node's dynamic type, so "a+1 := 2" or "f() := 1" is refused before the operator
  // is consumed.
  static bool isAssignable(const Node* n) {
    return dynamic_cast<const Name*>(n) || dynamic_cast<const MemvarRef*>(n) || dynamic_cast<const FieldRef*>(n) ||
           dynamic_cast<const ParamRef*>(n) || dynamic_cast<const Index*>(n);
  }

  NodePtr assignment() {
    NodePtr left = orExpr();
    const Tok k = tok_.kind;
    // This placeholder is ignored when compound ends up false, as it does for plain Assign.
    Op op = Op::Add;
    bool compound = true;
    switch (k) {
      case Tok::Assign: compound = false; break;
      case Tok::PlusAssign: op = Op::Add; break;
      case Tok::MinusAssign: op = Op::Sub; break;
      case Tok::StarAssign: op = Op::Mul; break;
      case Tok::SlashAssign: op = Op::Div; break;
      case Tok::PercentAssign: op = Op::Mod; break;
      case Tok::PowerAssign: op = Op::Pow; break;
      default: return left;
    }
    // The node is placed at the operator, so pos must be taken before advance().
    const int pos = tok_.pos;
    if (!isAssignable(left.get())) throw SyntaxError("Assignment to something that is not a variable or field");
    advance();
    auto a = make<Assign>(pos);
    a->target = std::move(left);
    a->compound = compound;
    a->op = op;
    // The value is parsed by recursion, so assignment is right-associative: "a := b := 1" becomes
    // a := (b := 1). Each extra link adds a level.
    DepthGuard g(depth_);
    a->value = assignment();
    return a;
  }

  NodePtr binary(Op op, NodePtr a, NodePtr b, int pos) {
    auto n = make<Binary>(pos);
    n->op = op;
    n->a = std::move(a);
    n->b = std::move(b);
    return n;
  }

  NodePtr orExpr() {
    NodePtr left = andExpr();
    ChainGuard chain(depth_);
    while (tok_.kind == Tok::Or) {
      chain.step();
      const int pos = tok_.pos;
      advance();
      left = binary(Op::Or, std::move(left), andExpr(), pos);
    }
    return left;
  }

  NodePtr andExpr() {
    NodePtr left = notExpr();
    ChainGuard chain(depth_);
    while (tok_.kind == Tok::And) {
      chain.step();
      const int pos = tok_.pos;
      advance();
      left = binary(Op::And, std::move(left), notExpr(), pos);
    }
    return left;
  }

  // Each '!' recurses and costs one level. The operand is a whole comparison, so "!a = b" negates
  // (a = b).
  NodePtr notExpr() {
    if (tok_.kind == Tok::Not) {
      const int pos = tok_.pos;
      advance();
      DepthGuard g(depth_);
      auto n = make<Unary>(pos);
      n->op = '!';
      n->x = notExpr();
      return n;
    }
    return relExpr();
  }

  // All comparisons, '$' included, share one level and chain to the left: "a < b < c" is (a < b) <
  // c.
  NodePtr relExpr() {
    NodePtr left = addExpr();
    ChainGuard chain(depth_);
    for (;;) {
      Op op;
      switch (tok_.kind) {
        case Tok::Eq: op = Op::Eq; break;
        case Tok::ExactEq: op = Op::ExactEq; break;
        case Tok::Ne: op = Op::Ne; break;
        case Tok::Lt: op = Op::Lt; break;
        case Tok::Le: op = Op::Le; break;
        case Tok::Gt: op = Op::Gt; break;
        case Tok::Ge: op = Op::Ge; break;
        case Tok::Dollar: op = Op::Contains; break;
        default: return left;
      }
      chain.step();
      const int pos = tok_.pos;
      advance();
      left = binary(op, std::move(left), addExpr(), pos);
    }
  }

  NodePtr addExpr() {
    NodePtr left = mulExpr();
    ChainGuard chain(depth_);
    while (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus) {
      chain.step();
      const Op op = tok_.kind == Tok::Plus ? Op::Add : Op::Sub;
      const int pos = tok_.pos;
      advance();
      left = binary(op, std::move(left), mulExpr(), pos);
    }
    return left;
  }

  NodePtr mulExpr() {
    NodePtr left = powExpr();
    ChainGuard chain(depth_);
    while (tok_.kind == Tok::Star || tok_.kind == Tok::Slash || tok_.kind == Tok::Percent) {
      chain.step();
      const Op op = tok_.kind == Tok::Star ? Op::Mul : tok_.kind == Tok::Slash ? Op::Div : Op::Mod;
      const int pos = tok_.pos;
      advance();
      left = binary(op, std::move(left), powExpr(), pos);
    }
    return left;
  }

  // The loop makes '^' left-associative, so "2^3^2" is (2^3)^2 = 64. Its operands come from
  // unary(), so "2^-1" parses.
  NodePtr powExpr() {
    NodePtr left = unary();
    ChainGuard chain(depth_);
    while (tok_.kind == Tok::Power) {
      chain.step();
      const int pos = tok_.pos;
      advance();
      left = binary(Op::Pow, std::move(left), unary(), pos);
    }
    return left;
  }

  NodePtr unary() {
    // A sign binds tighter than '^': "-2^2" folds to the literal -2 first and then squares it,
    // giving 4.
    if (tok_.kind == Tok::Minus || tok_.kind == Tok::Plus) {
      const int pos = tok_.pos;
      const char op = tok_.kind == Tok::Minus ? '-' : '+';
      advance();
      DepthGuard g(depth_);
      NodePtr x = unary();
      // Signs on numeric literals are folded into the literal, keeping its width and decimals.
      // "--3" becomes the literal 3, and "+3" stays 3 with no Unary node. Any other operand gets a
      // Unary node.
      if (auto* lit = dynamic_cast<Literal*>(x.get()); lit && lit->value.isNum()) {
        if (op == '-') {
          Number n = lit->value.num();
          n.value = -n.value;
          lit->value = Value(n);
        }
        return x;
      }
      auto n = make<Unary>(pos);
      n->op = op;
      n->x = std::move(x);
      return n;
    }
    // A '!' after a sign, as in "-!a = b", goes through notExpr, so the sign applies to !(a = b).
    if (tok_.kind == Tok::Not) return notExpr();
    return postfix(primary());
  }

  NodePtr postfix(NodePtr base) {
    ChainGuard chain(depth_);
    for (;;) {
      // Each '[' or '->' adds a level, and every index inside the brackets adds another. "a[1,2]"
      // steps three times and builds Index(Index(a,1),2); both nodes carry the position of the
      // '['.
      if (tok_.kind == Tok::LBracket || tok_.kind == Tok::Arrow) chain.step();
      if (tok_.kind == Tok::LBracket) {
        const int pos = tok_.pos;
        advance();
        // a[i, j] is a[i][j]
        do {
          chain.step();
          auto ix = make<Index>(pos);
          ix->base = std::move(base);
          ix->index = expression();
          base = std::move(ix);
        } while (accept(Tok::Comma));
        expect(Tok::RBracket, "Missing ']'");
      } else if (tok_.kind == Tok::Arrow) {
        // (expr)->field: the alias is computed.
        const int pos = tok_.pos;
        // This branch is reached when '->' follows something other than a bare name, such as
        // "(cAlias)->F" or "a[1]->F". identifier() consumes "name->" itself.
        advance();
        if (tok_.kind != Tok::Ident) throw SyntaxError("Field name expected after '->'");
        auto f = make<FieldRef>(pos);
        f->aliasExpr = std::move(base);
        f->field = tok_.text;
        advance();
        base = std::move(f);
      } else {
        return base;
      }
    }
  }

  NodePtr primary() {
    DepthGuard g(depth_);
    const Token t = tok_;
    switch (t.kind) {
      case Tok::Number: {
        advance();
        auto n = make<Literal>(t.pos);
        // Width stays 0 (the default) for numbers with decimals and for integers of up to 10
        // digits. An integer literal with more digits keeps its digit count: "12345678901" gets
        // width 11, while "3.5" gets width 0 and 1 decimal.
        const int width = t.decimals > 0 ? 0 : (t.digits > 10 ? t.digits : 0);
        n->value = Value(Number{t.number, width, t.decimals});
        return n;
      }
      case Tok::String: {
        advance();
        auto n = make<Literal>(t.pos);
        n->value = Value(t.text);
        return n;
      }
      case Tok::True:
      case Tok::False: {
        advance();
        auto n = make<Literal>(t.pos);
        n->value = Value::logical(t.kind == Tok::True);
        return n;
      }
      case Tok::Nil: {
        advance();
        return make<Literal>(t.pos);
      }
      case Tok::LParen: {
        advance();
        // "(a, b)" gives a ListExpr, and "(a)" gives a alone.
        NodePtr inner = listUntil(Tok::RParen);
        expect(Tok::RParen, "Missing ')'");
        return inner;
      }
      case Tok::LBrace:
        return braces();
      case Tok::Amp: {
        advance();
        auto m = make<Macro>(t.pos);
        // The source is either a parenthesised list or a single name. A name goes through
        // nameNode, so "&x" inside "{|x| ...}" refers to the parameter.
        if (tok_.kind == Tok::LParen) {
          advance();
          m->source = listUntil(Tok::RParen);
          expect(Tok::RParen, "Missing ')'");
        } else if (tok_.kind == Tok::Ident) {
          m->source = nameNode(tok_.text, tok_.pos);
          advance();
        } else {
          throw SyntaxError("Name expected after '&'");
        }
        return m;
      }
      case Tok::Ident:
        return identifier();
      default:
        // "a +" ends here with "Incomplete expression", while "a + )" gives "Unexpected symbol".
        throw SyntaxError(t.kind == Tok::End ? "Incomplete expression" : "Unexpected symbol");
    }
  }

  // Searches from the innermost block outward, so an inner parameter shadows an outer one, and a
  // name repeated in one block resolves to its first index. For x in "{|x| {|| {|y| x}}}", the
  // {|y|} scope raises up to 1, {||} leaves it at 1, and x is found in {|x|} as up=1, index=0.
  NodePtr nameNode(const std::string& name, int pos) {
    // Parameters of enclosing blocks; frames exist only for blocks with
    // parameters.
    int up = 0;
    for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s) {
      for (std::size_t i = 0; i < s->params.size(); ++i) {
        if (s->params[i] == name) {
          auto p = make<ParamRef>(pos);
          p->up = up;
          p->index = static_cast<int>(i);
          return p;
        }
      }
      if (!s->params.empty()) ++up;
    }
    auto n = make<Name>(pos);
    n->name = name;
    return n;
  }

  NodePtr identifier() {
    const Token t = tok_;
    advance();
    if (tok_.kind == Tok::LParen) {
      advance();
      std::vector<NodePtr> args;
      if (tok_.kind != Tok::RParen) {
        for (;;) {
          // An empty argument position is stored as nullptr: "f(a,,c)" gives {a, null, c}, "f(a,)"
          // gives {a, null}, and "f()" gives no arguments.
          if (tok_.kind == Tok::Comma || tok_.kind == Tok::RParen) args.push_back(nullptr);
          else args.push_back(expression());
          if (!accept(Tok::Comma)) break;
        }
      }
      expect(Tok::RParen, "Missing ')' after arguments");
      if (t.text == "IIF" || t.text == "IF") {
        // IIF and IF need exactly three arguments, and the first must not be empty. The second and
        // third may be nullptr.
        if (args.size() != 3 || !args[0]) throw SyntaxError("IIF() needs three arguments");
        auto n = make<Iif>(t.pos);
        n->cond = std::move(args[0]);
        n->a = std::move(args[1]);
        n->b = std::move(args[2]);
        return n;
      }
      auto c = make<Call>(t.pos);
      c->name = t.text;
      c->args = std::move(args);
      return c;
    }
    if (tok_.kind == Tok::Arrow) {
      advance();
      // "ALIAS->(list)" builds an AliasExpr from the alias name and the inner list. For FIELD, M
      // and MEMVAR, a '(' falls through to the field-name check and fails.
      if (tok_.kind == Tok::LParen && t.text != "FIELD" && t.text != "M" && t.text != "MEMVAR") {
        advance();
        auto a = make<AliasExpr>(t.pos);
        a->alias = t.text;
        a->inner = listUntil(Tok::RParen);
        expect(Tok::RParen, "Missing ')'");
        return a;
      }
      if (tok_.kind != Tok::Ident) throw SyntaxError("Field name expected after '->'");
      const std::string field = tok_.text;
      advance();
      if (t.text == "M" || t.text == "MEMVAR") {
        auto m = make<MemvarRef>(t.pos);
        m->name = field;
        return m;
      }
      auto f = make<FieldRef>(t.pos);
      // FIELD->x and _FIELD->x mark the current table with no alias name. Any other name is kept
      // as the alias text.
      if (t.text == "FIELD" || t.text == "_FIELD") f->current = true;
      else f->alias = t.text;
      f->field = field;
      return f;
    }
    return nameNode(t.text, t.pos);
  }

  NodePtr braces() {
    const int pos = tok_.pos;
    const std::size_t start = static_cast<std::size_t>(tok_.pos);
    advance();
    if (tok_.kind == Tok::Bar || tok_.kind == Tok::Or) {
      // "{||" lexes as Bar Bar; "{|a|" as Bar Ident Bar.
      Scope scope;
      // Consumes the opening bar. Parameters follow until the closing bar, and "{||" declares
      // none.
      expect(Tok::Bar, "Block parameters expected");
      if (tok_.kind != Tok::Bar) {
        for (;;) {
          if (tok_.kind != Tok::Ident) throw SyntaxError("Parameter name expected");
          scope.params.push_back(tok_.text);
          advance();
          if (!accept(Tok::Comma)) break;
        }
      }
      expect(Tok::Bar, "Missing '|'");
      auto b = make<BlockLit>(pos);
      b->params = static_cast<int>(scope.params.size());
      // The scope exists only while the body is parsed, so parameter names resolve to ParamRef
      // only inside this block and the blocks nested in it.
      scopes_.push_back(std::move(scope));
      // Each comma-separated body expression is kept separately rather than as one ListExpr.
      b->body.push_back(expression());
      while (accept(Tok::Comma)) b->body.push_back(expression());
      scopes_.pop_back();
      if (tok_.kind != Tok::RBrace) throw SyntaxError("Missing '}'");
      // Offsets index text_, the program's own copy. The slice runs from '{' through '}'
      // inclusive: for "{|a|a}", start 0 and '}' at 5 give length 6, the whole text.
      b->text = std::string(text_.substr(start, static_cast<std::size_t>(tok_.pos) + 1 - start));
      // The block keeps a plain pointer to the Program that owns the tree.
      b->program = &program_;
      advance();
      return b;
    }
    auto a = make<ArrayLit>(pos);
    if (tok_.kind != Tok::RBrace) {
      for (;;) {
        // An empty slot becomes a Literal at the comma or brace: "{1,,3}" has three items, "{1,}"
        // has two and "{}" has none.
        if (tok_.kind == Tok::Comma || tok_.kind == Tok::RBrace) a->items.push_back(make<Literal>(tok_.pos));
        else a->items.push_back(expression());
        if (!accept(Tok::Comma)) break;
      }
    }
    expect(Tok::RBrace, "Missing '}'");
    return a;
  }

  Lexer lex_;
  // Views program->text, so the block texts sliced from it match the stored program text.
  std::string_view text_;
  Program& program_;
  Token tok_;
  // The current tree depth, checked against kMaxNesting by both guards.
  int depth_ = 0;
  std::vector<Scope> scopes_;
};

}  // namespace

std::shared_ptr<Program> parseProgram(std::string_view text, std::string& error) {
  // The Program is made and given its copy of the text before parsing, so the parser's views and
  // the blocks' program pointer refer to storage the Program owns.
  auto program = std::make_shared<Program>();
  program->text = std::string(text);
  try {
    // Text made only of spaces, tabs, CR and LF is refused before any token is read.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) throw SyntaxError("Empty expression");
    Parser p(program->text, *program);
    program->root = p.parseAll();
    // self is set only after a successful parse.
    program->self = program;
  } catch (const SyntaxError& e) {
    // On failure, only error receives the message and nullptr is returned. On success, error is
    // left untouched.
    error = e.what();
    return nullptr;
  }
  return program;
}

}  // namespace wb::expr
