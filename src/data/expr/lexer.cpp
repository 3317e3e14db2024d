// The tokenizer of expression texts (see lexer.h).
#include "data/expr/lexer.h"

#include <cctype>
#include <cstdlib>

#include "data/expr/memvars.h"

namespace wb::expr {

// Reads one token after skipping blanks, and pos records where the token begins. Every return goes
// through remember, so the next call knows whether an operand has just ended. At the end of the
// text, each further call yields End.
Token Lexer::next() {
  skipBlanks();
  Token t;
  t.pos = static_cast<int>(i_);
  if (i_ >= s_.size()) {
    t.kind = Tok::End;
    return remember(t);
  }
  const char c = s_[i_];
  // A dot followed by a digit starts a number, so ".5" lexes as a number while ".T." goes to
  // dotWord.
  if (std::isdigit(static_cast<unsigned char>(c)) ||
      (c == '.' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
    return remember(number(t));
  }
  if (c == '.') return remember(dotWord(t));
  // A name runs over letters, digits and underscores and is stored upper-cased, so "nil" and "Nil"
  // both become Tok::Nil and "abc" becomes the Ident "ABC".
  if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
    std::size_t j = i_;
    while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '_')) ++j;
    t.text = std::string(s_.substr(i_, j - i_));
    i_ = j;
    const std::string up = MemVars::key(t.text);
    t.kind = up == "NIL" ? Tok::Nil : Tok::Ident;
    t.text = up;
    return remember(t);
  }
  // A bracket opens a string only where no operand has just ended. In "x[1]" it follows an Ident
  // and stays a subscript; in "y := [ab]" it follows Assign and reads as the string "ab". Each
  // string closes at the next copy of its closing character, and there are no escapes.
  if (c == '"' || c == '\'' || (c == '[' && !afterOperand_)) {
    const char close = c == '[' ? ']' : c;
    const std::size_t end = s_.find(close, i_ + 1);
    if (end == std::string_view::npos) throw SyntaxError("Unterminated string");
    t.kind = Tok::String;
    t.text = std::string(s_.substr(i_ + 1, end - i_ - 1));
    i_ = end + 1;
    return remember(t);
  }
  auto two = [&](char a, char b) { return c == a && i_ + 1 < s_.size() && s_[i_ + 1] == b; };
  struct Pair {
    char a, b;
    Tok k;
  };
  // Two-character operators are tried in table order before single characters; both "!=" and "<>"
  // map to Ne.
  static const Pair pairs[] = {
      {':', '=', Tok::Assign},      {'+', '=', Tok::PlusAssign},  {'-', '=', Tok::MinusAssign},
      {'*', '=', Tok::StarAssign},  {'/', '=', Tok::SlashAssign}, {'%', '=', Tok::PercentAssign},
      {'^', '=', Tok::PowerAssign}, {'*', '*', Tok::Power},       {'=', '=', Tok::ExactEq},
      {'!', '=', Tok::Ne},          {'<', '>', Tok::Ne},          {'<', '=', Tok::Le},
      {'>', '=', Tok::Ge},          {'-', '>', Tok::Arrow},
  };
  for (const Pair& p : pairs) {
    if (two(p.a, p.b)) {
      i_ += 2;
      // In "**=", the second character is '*', so the "*=" pair fails and the "**" pair matches;
      // the trailing '=' is then taken to make PowerAssign.
      if (p.k == Tok::Power && i_ < s_.size() && s_[i_] == '=') {
        ++i_;
        t.kind = Tok::PowerAssign;
      } else {
        t.kind = p.k;
      }
      return remember(t);
    }
  }
  // Single characters; "#" is another spelling of Ne, and "!" of .NOT.
  ++i_;
  switch (c) {
    case '+': t.kind = Tok::Plus; break;
    case '-': t.kind = Tok::Minus; break;
    case '*': t.kind = Tok::Star; break;
    case '/': t.kind = Tok::Slash; break;
    case '%': t.kind = Tok::Percent; break;
    case '^': t.kind = Tok::Power; break;
    case '=': t.kind = Tok::Eq; break;
    case '#': t.kind = Tok::Ne; break;
    case '<': t.kind = Tok::Lt; break;
    case '>': t.kind = Tok::Gt; break;
    case '$': t.kind = Tok::Dollar; break;
    case '!': t.kind = Tok::Not; break;
    case '(': t.kind = Tok::LParen; break;
    case ')': t.kind = Tok::RParen; break;
    case '[': t.kind = Tok::LBracket; break;
    case ']': t.kind = Tok::RBracket; break;
    case '{': t.kind = Tok::LBrace; break;
    case '}': t.kind = Tok::RBrace; break;
    case ',': t.kind = Tok::Comma; break;
    case '|': t.kind = Tok::Bar; break;
    case '&': t.kind = Tok::Amp; break;
    case ':': t.kind = Tok::Colon; break;
    default: throw SyntaxError("Unexpected character");
  }
  return remember(t);
}

void Lexer::skipBlanks() {
  while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
}

// afterOperand_ is true only after tokens that can end an operand (literals, names and closing
// brackets); the '[' test in next reads it.
Token Lexer::remember(Token t) {
  afterOperand_ = t.kind == Tok::Number || t.kind == Tok::String || t.kind == Tok::Ident ||
                  t.kind == Tok::True || t.kind == Tok::False || t.kind == Tok::Nil ||
                  t.kind == Tok::RParen || t.kind == Tok::RBracket || t.kind == Tok::RBrace;
  return t;
}

// Integer digits and decimals are counted separately: "12.50" gives digits 2 and decimals 2, while
// ".5" gives digits 0 and decimals 1. A dot with no digit after it is left unread, so in "1.AND.x"
// the number is "1" and ".AND." follows.
Token Lexer::number(Token t) {
  std::size_t j = i_;
  int digits = 0, decimals = 0;
  while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j, ++digits;
  if (j < s_.size() && s_[j] == '.' && j + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j + 1]))) {
    ++j;
    while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j, ++decimals;
  }
  const std::string text(s_.substr(i_, j - i_));
  t.kind = Tok::Number;
  t.number = std::strtod(text.c_str(), nullptr);
  t.decimals = decimals;
  t.digits = digits;
  i_ = j;
  return t;
}

// The word between the dots is matched without regard to case. The closing dot must lie within
// five characters of the opening one, which covers ".NOT." and ".AND." (end - i_ = 4).
Token Lexer::dotWord(Token t) {
  const std::size_t end = s_.find('.', i_ + 1);
  if (end == std::string_view::npos || end - i_ > 5) throw SyntaxError("Unexpected '.'");
  const std::string w = MemVars::key(s_.substr(i_ + 1, end - i_ - 1));
  if (w == "T" || w == "Y") t.kind = Tok::True;
  else if (w == "F" || w == "N") t.kind = Tok::False;
  else if (w == "AND") t.kind = Tok::And;
  else if (w == "OR") t.kind = Tok::Or;
  else if (w == "NOT") t.kind = Tok::Not;
  else throw SyntaxError("Unexpected '.'");
  i_ = end + 1;
  return t;
}

}  // namespace wb::expr
