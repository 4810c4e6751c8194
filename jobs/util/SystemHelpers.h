#pragma once
// Small routines used throughout the console, the agent and the extended procedure: text,
// numbers, day-number dates, paths and file names, files, registry values, the program
// version and mail. Paths are POSIX ("backslash" routines add "/"). Dates and times are
// day numbers counted from 30 December 1899 in local time (TDateTime).
//
// All routines may be called from any thread. Routines that read outside input (numbers,
// dates, file names, addresses) say what they do with bad input; HelperError carries a
// readable text, platform::FileError and platform::KeyStoreError come from the layers below.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/Files.h"
#include "platform/KeyStore.h"

namespace jobs {

using TDateTime = double;

class HelperError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- numbers and text ----------------------------------------------------------------------

// A number written with either decimal mark: the last "." or "," of the trimmed text is the
// mark and every occurrence of that character is read as the decimal point. An optional
// sign and exponent are allowed. Throws HelperError for anything that is not such a number
// (empty text, both marks, thousands separators, letters, "inf", "nan").
double StrToFloatAnyDecimal(const std::string& text);

// Item codes of GetLocaleString (the values Windows uses).
inline constexpr int LOCALE_SDECIMAL = 0x0E;
inline constexpr int LOCALE_STHOUSAND = 0x0F;
inline constexpr int LOCALE_SSHORTDATE = 0x1F;
inline constexpr int LOCALE_STIMEFORMAT = 0x1003;
// The locale's text for one item; empty when unknown or longer than 18 characters.
std::string GetLocaleString(int lcType);

// `s` repeated `count` times; empty for count 0 or less.
std::string RepeatString(const std::string& s, int count);

// "0.00" followed by " KB", " MB" (above 1024) or " GB" (above 1048576) with the locale's
// decimal mark; an empty text for 0.
std::string FormatSizeKB(double valueKB);

// ---- dates and times ----------------------------------------------------------------------

TDateTime Now();
TDateTime FileTimeToLocalDateTime(std::chrono::system_clock::time_point fileTime);
// Now minus `count` units: 0 hours, 1 days, 2 weeks, 3 months of 30 days, others hours.
TDateTime GetAgeCutoff(int count, int unit);
// The locale's date text of `value`, with its time text unless the time is midnight;
// `defaultText` when value is 0.
std::string DateTimeToStrDef(const std::string& defaultText, TDateTime value);
// SQL Server Agent's integer dates (yyyymmdd) and times (hhmmss). 0 as a date is "no date"
// and gives 0; anything that is no real date or time throws HelperError.
TDateTime YYYYMMDDToDate(std::int32_t value);
TDateTime HHMMSSToTime(std::int32_t value);

// ---- paths and file names -----------------------------------------------------------------

// "/" (the root of the file system stands in for the system drive).
std::string GetDefaultRootPath();
// Path + "/" unless it is empty or already ends with "/".
std::string AddTrailingBackslash(const std::string& path);
// Path + "/" unless it ends with "/"; an empty path becomes "/".
std::string EnsureTrailingBackslash(const std::string& path);
// Replaces the first occurrence (any case) of the path's drive part ("X:" or
// "\\server\share") by "-"; other paths stay unchanged.
std::string ReplaceDrive(const std::string& path);
// True when the name is empty or holds any of / \ : ? > * < | or a double quote.
bool IsInvalidFileName(const std::string& name);
// True when the template, expanded with empty texts and with "/" read as a folder
// separator, is no valid file name.
bool IsInvalidPathTemplate(const std::string& pathTemplate);
// Replaces, without regard to case, "<server>", "<type>", "<database>", "<num>" and
// "<datetime>". Server "." becomes "(local)"; in every text token each of \ * : ? / < > |
// and the double quote becomes "-", and ".." becomes "--", so no token can leave the folder.
std::string ExpandFileNameTemplate(const std::string& pathTemplate, const std::string& serverName,
                                   const std::string& typeText, const std::string& databaseName,
                                   const std::string& dateTimeText, int number);
// Folder for the desktop's folder codes (CSIDL): 5 documents, 16 desktop, 26 user settings,
// 28 user data, 35 common data; empty for any other code.
std::string GetSpecialFolderPath(int csidl);

// ---- files ----------------------------------------------------------------------------------

// Copies `source` to `dest` in blocks of 40960 bytes. The copy is a new file of `mode` that
// takes the name `dest` only once it is complete and on the disk (platform::File::
// CreateForPlacing: never written through a link; an earlier file of that name is
// replaced). A read or write error or a short write (full disk) throws and leaves `dest` as
// it was; copying a file onto itself throws and changes nothing. A source that is no
// regular file is refused.
void CopyFileByBlocks(const std::string& source, const std::string& dest, unsigned mode = 0600);
// The same from an open file, read from its start (its file position is left alone).
void CopyFileByBlocks(const platform::File& source, const std::string& dest, unsigned mode = 0600);
// CopyFileByBlocks, then the source's name is removed, only once the copy is complete and
// flushed, and only when the name still names the file that was copied.
void MoveFileByBlocks(const std::string& source, const std::string& dest, unsigned mode = 0600);
void MoveFileByBlocks(const platform::File& source, const std::string& dest, unsigned mode = 0600);
bool IsFileInUse(const std::string& fileName);
// Size in bytes; 0 when the file is missing, in use or cannot be examined.
std::int64_t GetFileSize64(const std::string& fileName);

// ---- registry, machine, version --------------------------------------------------------------

// Opens `key` under `root` without creating it and reads the string value (empty when the
// value is missing). False when the key does not exist; `value` is unchanged then.
bool ReadRegistryString(const platform::KeyStore& root, const std::string& key, const std::string& valueName,
                        std::string& value);
// The instance's default backup folder from the machine registry (empty instance name:
// the default instance).
std::string DefaultBackupDirectory(const std::string& instance);
// A string value of the user's key "\Software\Norvale Software\Arkwell Manager\" + subKey
// (created when missing); empty when there is no such value.
std::string ReadUserSetting(const std::string& subKey, const std::string& valueName);
// The computer name in upper case; "UNKNOWN" when it cannot be read.
std::string GetLocalComputerName();
// A new GUID in braces with upper-case digits (38 characters).
std::string CreateGUIDString();
// The program version: `full` the whole text ("0.1.0"), else the part before the first ".".
std::string GetProgramVersion(bool full);

// ---- mail -----------------------------------------------------------------------------------

// True when "@" stands at the second position or later and, after it, the first "." stands
// at the second position or later and is not the last character.
bool IsValidEmailAddress(const std::string& text);

// Sends one plain-text mail over SMTP (STARTTLS when the server offers it; AUTH LOGIN when
// userName is not empty; port 25 when `port` is outside 1-65535). Recipients and
// moreRecipients are comma-separated lists. Returns true with status "Successful", or false
// with the error's text; line breaks in header fields are replaced by spaces.
bool SendSmtpMail(const std::string& host, const std::string& userName, const std::string& password,
                  const std::string& from, const std::string& recipients, const std::string& moreRecipients, int port,
                  const std::string& subject, const std::string& body, std::string& status);

// A file sent with a mail.
struct TMailAttachment {
  std::string FileName;     // as the recipient sees it; line breaks and quotes are dropped
  std::string ContentType;  // e.g. "application/pdf"
  std::string Bytes;
};
// SendSmtpMail with files: the text and each file as parts of a multipart/mixed message, the
// files base64-encoded. Without files it is the plain-text mail above.
bool SendSmtpMail(const std::string& host, const std::string& userName, const std::string& password,
                  const std::string& from, const std::string& recipients, const std::string& moreRecipients, int port,
                  const std::string& subject, const std::string& body, const std::vector<TMailAttachment>& attachments,
                  std::string& status);

}  // namespace jobs
