#pragma once
// T-SQL text to a tree. Pure: no state of the server is read.
#include <string>
#include <vector>

#include "standin/sql/parse/Ast.h"

namespace standin::sql {

struct ParseError {
  int number = 102;  // 102 syntax, 191 nested too deeply, 125 CASE nested too deeply
  int line = 1;
  std::string near;  // the token the message "Incorrect syntax near '%s'." names
  std::string Text() const;  // the server's message for it
};

// Parses a whole batch. Returns false with `error` set on the first syntax error; the
// batch then runs no statement at all.
bool ParseBatch(const std::string& text, Batch* batch, ParseError* error);
// The session's SET QUOTED_IDENTIFIER as the batch begins: OFF makes "x" a string. A SET
// QUOTED_IDENTIFIER inside the batch holds from there on, as the server parses it.
struct ParseOptions {
  bool quoted_identifier = true;
};
bool ParseBatch(const std::string& text, Batch* batch, ParseError* error, const ParseOptions& options);

// Parses the parameter declarations of sp_executesql: "@a int, @b nvarchar(10) OUTPUT".
struct ParameterDecl {
  std::string name;
  TypeName type;
  bool output = false;
};
bool ParseParameterDecls(const std::string& text, std::vector<ParameterDecl>* params, ParseError* error);

// Parses a type name such as "nvarchar(128)"; false when it is none.
bool ParseTypeName(const std::string& text, TypeName* type);

// "db.schema.name" as OBJECT_ID and COL_LENGTH take it; brackets removed.
ObjectName ObjectNameFromText(const std::string& text);

}  // namespace standin::sql
