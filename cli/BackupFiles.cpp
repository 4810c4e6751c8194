/*
 * Opens a backup file and reads its header, turning every codec outcome into a TFailure. Probe
 * tries the store opener first and falls back to the local path. OpenBackup adds one retry with a
 * password typed on the terminal, then maps the probe's code and the header reader's exceptions to
 * texts that name the file.
 */
#include "cli/BackupFiles.h"

#include "cli/Failure.h"
#include "cli/ServerSession.h"
#include "cli/Texts.h"
#include "codec/Errors.h"
#include "jobs/util/TapsterInterface.h"
#include "platform/Terminal.h"

namespace cli {
namespace {

std::unique_ptr<codec::TAKBFile> Probe(const TFileAccess& Access, const std::string& FileName,
                                       const std::string& Password, int& Code, int& KeyType) {
  std::string message;
  try {
    if (Access.OpenObject)
      if (std::unique_ptr<codec::TBlockSource> source = Access.OpenObject(FileName))
        return codec::OpenProbedAkbFile(std::move(source), FileName, Password, Code, message, KeyType);
    return codec::OpenProbedAkbFile(FileName, Password, Code, message, KeyType);
  } catch (const TFailure&) {
    throw;
  } catch (const std::exception& error) {
    throw TFailure(error.what());
  }
}

}  // namespace

std::string AboutFile(const std::string& FileName, const std::string& Cause) { return FileName + ": " + Cause; }

TOpenedBackup OpenBackup(const std::string& FileName, const TFileAccess& Passwords) {
  TOpenedBackup opened;
  const bool given = !Passwords.PasswordFile.empty();
  if (given) opened.Password = ReadPasswordFile(Passwords.PasswordFile);
  int code = 0;
  opened.File = Probe(Passwords, FileName, opened.Password, code, opened.KeyType);
  // The prompt is offered once, only when no password file was given and standard input is a
  // terminal; when no line is read, the first probe's code stands and the file is refused as
  // needing a password.
  if (code == codec::spNoPassword && !given && platform::IsTerminal(0)) {
    const std::optional<std::string> typed =
        platform::ReadHiddenLine(std::string(texts::kPrompt) + FileName + texts::kPromptEnd);
    if (typed) {
      opened.Password = *typed;
      opened.File = Probe(Passwords, FileName, opened.Password, code, opened.KeyType);
    }
  }
  switch (code) {
    case 0: break;
    case codec::spFileNotFound: throw TFailure(AboutFile(FileName, texts::kNoSuchFile));
    case codec::spNoPassword: throw TFailure(AboutFile(FileName, texts::kNeedsPassword));
    default: throw TFailure(AboutFile(FileName, texts::kWrongPassword));
  }
  try {
    opened.Header = jobs::ReadOpenBackupHeader(*opened.File, opened.KeyType);
  } catch (const codec::ENotABackup& error) {
    throw TFailure(AboutFile(FileName, error.what()));
  } catch (const codec::Exception& error) {  // the file's own texts name it
    throw TFailure(error.what());
  } catch (const std::exception& error) {
    throw TFailure(AboutFile(FileName, error.what()));
  }
  return opened;
}

}  // namespace cli
