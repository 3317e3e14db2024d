#pragma once
// The tokenizer of expression texts: numbers with their digits and
// decimals, strings, names (upper-cased, NIL recognised), the dotted words
// (.T. .F. .Y. .N. .AND. .OR. .NOT.) and the operators. A character that
// begins no token throws SyntaxError with the reason; the parser turns it
// into the syntax fault.
#include <stdexcept>
#include <string>
#include <string_view>

namespace wb::expr {

enum class Tok {
  End, Number, String, Ident, True, False, Nil, And, Or, Not,
  Plus, Minus, Star, Slash, Percent, Power,
  Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Dollar,
  Assign, PlusAssign, MinusAssign, StarAssign, SlashAssign, PercentAssign, PowerAssign,
  LParen, RParen, LBracket, RBracket, LBrace, RBrace, Comma, Bar, Arrow, Amp, Colon,
};

struct Token {
  Tok kind = Tok::End;
  std::string text;
  double number = 0;
  int decimals = 0;
  int digits = 0;
  int pos = 0;
};

struct SyntaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}
  Token next();

 private:
  void skipBlanks();
  Token remember(Token t);
  Token number(Token t);
  Token dotWord(Token t);

  std::string_view s_;
  std::size_t i_ = 0;
  bool afterOperand_ = false;
};

}  // namespace wb::expr
