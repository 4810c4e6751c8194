#pragma once
// The agent's options: default backup folder and file-name pattern, folder of the history
// database, purge of old history, and the mail server of job reports. The agent keeps
// them in its key store and sends them as the options document (see FORMAT.md): root
// "Options" with one "Data" holding all eleven settings. Plain value; one thread at a time.
#include <functional>
#include <string>

namespace jobs {

// The backup folder that new options start with, for an instance ("" = the default one).
using TBackupFolderProvider = std::function<std::string(const std::string& InstanceName)>;

class TOption {
 public:
  std::string FInstanceName;  // set by the agent; "" = the default instance
  std::string FInstanceKey;   // the instance name, or "(local)"; set by the agent
  std::string BackupFolder;
  std::string BackupFilename;
  std::string LogFolder;
  bool BackupDelete = false;
  int BackupDeleteHours = 60;
  int BackupDeleteOptions = 1;  // 0 hours, 1 days, 2 weeks, 3 months
  std::string SMTPServer;
  int SMTPPort = 25;
  std::string SMTPAccount;
  std::string SMTPPassword;
  std::string SMTPSender;

  // DefaultBackupFolder gives BackupFolder's default (none: empty).
  explicit TOption(TBackupFolderProvider DefaultBackupFolder = {});

  // Every setting but the instance name and key gets its default.
  void SetDefaults();

  // The options document's bytes (UTF-16 LE XML).
  std::string SaveToDocument() const;
  // Reads the settings by name from a document: a missing one reads "", 0 or False.
  // Throws EDocumentError when the bytes are not XML or hold no Options/Data.
  void LoadFromDocument(const std::string& Bytes);

 private:
  TBackupFolderProvider FDefaultBackupFolder;
};

}  // namespace jobs
