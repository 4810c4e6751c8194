#pragma once
// Splits T-SQL text into tokens. Comments (-- and nested /* */) and blanks are dropped.
// Keywords are not told apart from identifiers here: the parser decides by context.
#include <cstddef>
#include <string>
#include <vector>

namespace standin::sql {

enum class TokenKind {
  Identifier,  // plain, [bracketed] or "quoted"; `text` holds the name without delimiters
  Variable,    // @name or @@name, `text` includes the @ signs
  String,      // 'text' with doubled quotes undone; `national` for N'...'
  Integer,     // digits only
  Decimal,     // digits with a point or an exponent
  Binary,      // 0x..., `text` holds the raw bytes
  Symbol,      // operators and punctuation: ( ) , . ; = <> != < > <= >= + - * / % & | ^ ~ ::
  End,
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  bool national = false;
  bool quoted = false;  // identifier written as [x] or "x": never a keyword
  bool double_quoted = false;  // written as "x": a string instead under QUOTED_IDENTIFIER OFF
  int line = 1;
  size_t offset = 0;
};

struct LexError {
  int line = 1;
  std::string near;  // what the error message quotes
};

// Returns false with `error` set for an unterminated string, identifier or comment, or
// a character that starts no token.
bool Tokenize(const std::string& text, std::vector<Token>* tokens, LexError* error);

}  // namespace standin::sql
