#pragma once
// The commands on backup files, which need no server: each reads its files through the
// codec and the jobs layer, prints its result to Out (JSON with Json) and returns the exit
// code; errors go to Errors as "arkwell: FILE: cause". Single-threaded.
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/BackupFiles.h"

namespace cli {

struct TPrintOptions {
  bool Json = false;
  bool Terminal = false;  // Out is a terminal: tables get a heading row
};

// What the backup is: database, server, type, dates, LSNs, sizes, mode, encryption.
int RunHeader(const std::string& FileName, const TFileAccess& Passwords, const TPrintOptions& Print,
              std::ostream& Out, std::ostream& Errors);

// The database files the backup holds, as the backup set's header lists them.
int RunList(const std::string& FileName, const TFileAccess& Passwords, const TPrintOptions& Print,
            std::ostream& Out, std::ostream& Errors);

// Decodes every chunk of every file to the end of its data and checks the backup set's
// header and trailer checksums; one result per file. Fails when any file fails.
int RunVerify(const std::vector<std::string>& FileNames, const TFileAccess& Passwords, const TPrintOptions& Print,
              std::ostream& Out, std::ostream& Errors);

// The plain data (the native backup stream) of FileName written to standard output,
// which must be no terminal.
int RunCat(const std::string& FileName, const TFileAccess& Passwords, std::ostream& Errors);

// FileName converted into the native backup file Output by the console's conversion.
int RunConvert(const std::string& FileName, const std::string& Output, bool Overwrite,
               const TFileAccess& Passwords, const TPrintOptions& Print, std::ostream& Out,
               std::ostream& Errors);

}  // namespace cli
