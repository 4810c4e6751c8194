/*
 * Turns batch text into tokens in one forward pass. Lexer keeps a position and a line count. It
 * skips blanks and comments, then picks a reader by the next character, and that reader appends
 * one token to the caller's vector. A reader that meets bad input calls Fail, which ends Run's
 * loop. Only a successful run appends the closing End token, with the final line and offset.
 * Tokenize clears the vector first, so after a failure it holds just the tokens read before the
 * error.
 */
#include "standin/sql/parse/Lexer.h"

#include <cctype>

namespace standin::sql {
namespace {

// Bytes from 0x80 up count as letters, so the bytes of non-ASCII characters stay inside a name;
// '#' starts temp table names such as #t and ##t.
bool IsIdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
// '$' and '@' may continue a name but not start one; a leading '@' is routed to VariableName
// instead.
bool IsIdentPart(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80;
}

// The value of one hex digit, or -1 for any other character, which is where a 0x literal stops.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Lexer {
 public:
  Lexer(const std::string& text, std::vector<Token>* tokens) : s_(text), out_(tokens) {}

  bool Run(LexError* error) {
    while (true) {
      SkipBlanksAndComments();
      if (failed_) break;
      if (pos_ >= s_.size()) break;
      if (!Next()) break;
    }
    if (failed_) {
      *error = error_;
      return false;
    }
    Token end;
    end.kind = TokenKind::End;
    end.line = line_;
    end.offset = pos_;
    out_->push_back(end);
    return true;
  }

 private:
  // Reading past the end yields '\0', which matches no test, so lookaheads such as At(pos_ + 1)
  // need no bounds check.
  char At(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

  // Counts each newline it passes so that token lines stay right. Readers that move pos_ directly
  // only ever step over characters that cannot be newlines (digits, name characters, symbols).
  void Advance(size_t n = 1) {
    for (size_t k = 0; k < n && pos_ < s_.size(); ++k) {
      if (s_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }

  void Fail(const std::string& near) {
    failed_ = true;
    error_.line = line_;
    error_.near = near;
  }

  void SkipBlanksAndComments() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        Advance();
      } else if (c == '-' && At(pos_ + 1) == '-') {
        while (pos_ < s_.size() && s_[pos_] != '\n') Advance();
      } else if (c == '/' && At(pos_ + 1) == '*') {
        int depth = 0;
        do {
          if (pos_ >= s_.size()) {
            Fail("");
            return;
          }
          if (s_[pos_] == '/' && At(pos_ + 1) == '*') {
            ++depth;
            Advance(2);
          } else if (s_[pos_] == '*' && At(pos_ + 1) == '/') {
            --depth;
            Advance(2);
          } else {
            Advance();
          }
        } while (depth > 0);
      } else {
        return;
      }
    }
  }

  Token Start(TokenKind kind) {
    Token t;
    t.kind = kind;
    t.line = line_;
    t.offset = pos_;
    return t;
  }

  bool Next() {
    unsigned char c = static_cast<unsigned char>(s_[pos_]);
    // N or n directly before a quote makes a national string; N followed by anything else falls
    // through to Word.
    if ((c == 'N' || c == 'n') && At(pos_ + 1) == '\'') {
      Advance();
      return QuotedString(true);
    }
    if (c == '\'') return QuotedString(false);
    // Checked before the digit case, so 0x1F is not read as the number 0 followed by the word x1F.
    if (c == '0' && (At(pos_ + 1) == 'x' || At(pos_ + 1) == 'X')) return BinaryLiteral();
    // A point starts a number only when a digit follows (.5); a lone '.' becomes a symbol.
    if (std::isdigit(c) || (c == '.' && std::isdigit(static_cast<unsigned char>(At(pos_ + 1))))) return Number();
    if (c == '@') return VariableName();
    if (c == '[') return Delimited(']');
    if (c == '"') return Delimited('"');
    if (IsIdentStart(c)) return Word();
    return SymbolToken();
  }

  bool QuotedString(bool national) {
    Token t = Start(TokenKind::String);
    t.national = national;
    Advance();  // opening quote
    while (true) {
      if (pos_ >= s_.size()) {
        Fail(s_.substr(t.offset, 40));
        return false;
      }
      char c = s_[pos_];
      if (c == '\'') {
        if (At(pos_ + 1) == '\'') {
          t.text.push_back('\'');
          Advance(2);
          continue;
        }
        Advance();
        break;
      }
      t.text.push_back(c);
      Advance();
    }
    out_->push_back(std::move(t));
    return true;
  }

  bool BinaryLiteral() {
    Token t = Start(TokenKind::Binary);
    size_t begin = pos_ + 2;
    size_t end = begin;
    while (end < s_.size() && HexDigit(s_[end]) >= 0) ++end;
    size_t digits = end - begin;
    t.text.reserve(digits / 2 + 1);
    size_t i = begin;
    // For 0xABC there are three digits: A alone gives the first byte 0x0A, then BC gives 0xBC. A
    // bare 0x gives an empty binary token.
    if (digits % 2 == 1) {  // an odd count has an implied leading zero
      t.text.push_back(static_cast<char>(HexDigit(s_[i])));
      ++i;
    }
    for (; i < end; i += 2) t.text.push_back(static_cast<char>(HexDigit(s_[i]) * 16 + HexDigit(s_[i + 1])));
    pos_ = end;
    out_->push_back(std::move(t));
    return true;
  }

  bool Number() {
    Token t = Start(TokenKind::Integer);
    size_t begin = pos_;
    while (std::isdigit(static_cast<unsigned char>(At(pos_)))) ++pos_;
    if (At(pos_) == '.') {
      t.kind = TokenKind::Decimal;
      ++pos_;
      while (std::isdigit(static_cast<unsigned char>(At(pos_)))) ++pos_;
    }
    // An e counts as an exponent only if a digit, or a sign and then a digit, follows it. 1e5 and
    // 2E-3 are decimals, while in 1e the e is left to start a separate word.
    if ((At(pos_) == 'e' || At(pos_) == 'E') &&
        (std::isdigit(static_cast<unsigned char>(At(pos_ + 1))) ||
         ((At(pos_ + 1) == '+' || At(pos_ + 1) == '-') && std::isdigit(static_cast<unsigned char>(At(pos_ + 2)))))) {
      t.kind = TokenKind::Decimal;
      // Skips the e and its sign or first digit; the loop below takes the remaining digits.
      pos_ += 2;
      while (std::isdigit(static_cast<unsigned char>(At(pos_)))) ++pos_;
    }
    t.text = s_.substr(begin, pos_ - begin);
    out_->push_back(std::move(t));
    return true;
  }

  bool VariableName() {
    Token t = Start(TokenKind::Variable);
    size_t begin = pos_;
    while (At(pos_) == '@') ++pos_;
    while (pos_ < s_.size() && IsIdentPart(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    t.text = s_.substr(begin, pos_ - begin);
    out_->push_back(std::move(t));
    return true;
  }

  // Reads [name] or "name". Only the closing character is special, and doubled it stands for one:
  // [a]]b] gives a]b, while a [ inside the brackets is kept as written.
  bool Delimited(char close) {
    Token t = Start(TokenKind::Identifier);
    t.quoted = true;
    t.double_quoted = close == '"';
    Advance();
    while (true) {
      if (pos_ >= s_.size()) {
        Fail(s_.substr(t.offset, 40));
        return false;
      }
      char c = s_[pos_];
      if (c == close) {
        if (At(pos_ + 1) == close) {
          t.text.push_back(close);
          Advance(2);
          continue;
        }
        Advance();
        break;
      }
      t.text.push_back(c);
      Advance();
    }
    out_->push_back(std::move(t));
    return true;
  }

  bool Word() {
    Token t = Start(TokenKind::Identifier);
    size_t begin = pos_;
    while (pos_ < s_.size() && IsIdentPart(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    t.text = s_.substr(begin, pos_ - begin);
    out_->push_back(std::move(t));
    return true;
  }

  bool SymbolToken() {
    // Two-character symbols are tried first so that <= is not split into < and =.
    static const char* const kTwo[] = {"<>", "!=", "<=", ">=", "!<", "!>", "::", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    Token t = Start(TokenKind::Symbol);
    for (const char* two : kTwo) {
      if (s_[pos_] == two[0] && At(pos_ + 1) == two[1]) {
        t.text = two;
        pos_ += 2;
        out_->push_back(std::move(t));
        return true;
      }
    }
    static const std::string kOne = "(),.;:=<>+-*/%&|^~";
    // A character found in neither list, such as a lone '!' or '?', fails, and the error quotes
    // that character.
    if (kOne.find(s_[pos_]) == std::string::npos) {
      Fail(s_.substr(pos_, 1));
      return false;
    }
    t.text = std::string(1, s_[pos_]);
    ++pos_;
    out_->push_back(std::move(t));
    return true;
  }

  const std::string& s_;
  std::vector<Token>* out_;
  size_t pos_ = 0;
  int line_ = 1;
  bool failed_ = false;
  LexError error_;
};

}  // namespace

bool Tokenize(const std::string& text, std::vector<Token>* tokens, LexError* error) {
  tokens->clear();
  return Lexer(text, tokens).Run(error);
}

}  // namespace standin::sql
