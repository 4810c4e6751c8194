#pragma once
// The one exception type of the SQL Server client layer.
//
// what() is the text to show: for server errors the server's own texts (several joined by
// CR LF, in the order sent), for client-side failures a text of SqlClientTexts.h.
#include <stdexcept>
#include <string>
#include <vector>

namespace jobs {

// One message of the server: INFO (severity 0 to 10) or ERROR (11 and above).
struct SqlMessage {
  int number = 0;
  int severity = 0;
  int state = 0;
  std::string sqlState;  // ODBC's five-character class, "01000" for an INFO message
  std::string text;      // the server's text, without any driver prefix
};

class SqlError : public std::runtime_error {
 public:
  enum class Kind {
    Server,          // the server raised one or more errors of severity above 10
    Connect,         // the connection could not be made (address, login, driver)
    ConnectionLost,  // the connection broke while in use
    Canceled,        // Cancel() ended the statement
    TimedOut,        // the statement's time-out ran out
    Usage,           // the caller asked for something the query cannot give
  };

  SqlError(Kind kind, const std::string& text, const std::vector<SqlMessage>& errors = {})
      : std::runtime_error(text), kind_(kind), errors_(errors) {}

  Kind kind() const { return kind_; }
  // The server's error messages behind this error, in the order sent (may be empty).
  const std::vector<SqlMessage>& errors() const { return errors_; }
  // The first server error number, 0 when none.
  int number() const { return errors_.empty() ? 0 : errors_.front().number; }

 private:
  Kind kind_;
  std::vector<SqlMessage> errors_;
};

}  // namespace jobs
