#include "cli/BackupFiles.h"

#include <cstdint>
#include <vector>

#include "cli/Failure.h"
#include "cli/ServerSession.h"
#include "cli/Texts.h"
#include "platform/Files.h"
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
    opened.File->RequireWholeData();
  } catch (const std::exception& error) {
    throw TFailure(error.what());
  }
  return opened;
}

codec::TBackupStreamHeader ReadStreamHeader(codec::TAKBFile& Backup, const std::string& FileName,
                                            std::int64_t* FrameSize) {
  std::vector<std::uint8_t> frame(codec::kStreamFrameHead);
  codec::TBackupStreamHeader header;
  std::string error;
  try {
    if (Backup.Read(frame.data(), static_cast<std::int64_t>(frame.size())) ==
        static_cast<std::int64_t>(frame.size())) {
      const std::int64_t length = codec::BackupStreamHeaderLength(frame.data());
      if (length >= 0) {
        const std::int64_t rest = length + 8;
        frame.resize(frame.size() + static_cast<std::size_t>(rest));
        if (Backup.Read(frame.data() + codec::kStreamFrameHead, rest) != rest) frame.resize(0);
      }
    }
  } catch (const std::exception& failure) {
    throw TFailure(failure.what());
  }
  if (!codec::ParseBackupStreamHeader(frame.data(), frame.size(), header, error))
    throw TFailure(AboutFile(FileName, error));
  if (FrameSize) *FrameSize = static_cast<std::int64_t>(frame.size());
  return header;
}

}  // namespace cli
