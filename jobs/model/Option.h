#pragma once
// The agent's options: default backup folder and file-name pattern, folder of the history
// database, purge of old history, and the mail server of job reports. The agent keeps
// them in its key store and sends them as the options document (see FORMAT.md): root
// "Options" with one "Data" holding all eleven settings (and the object store's four when
// any is set, and the members' prefixes when set), then the agent's public key.
// Plain value; one thread at a time.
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
  // The object store that s3:// folders name: endpoint URL (http(s)://host:port), region,
  // access key, and the secret key (in memory only; the key store keeps it protected). In
  // a document the secret key is never clear text: the console sends it sealed to the
  // agent's key (jobs::ProtectJobPassword), the agent sends only a placeholder.
  std::string S3Endpoint;
  std::string S3Region;
  std::string S3AccessKey;
  std::string S3SecretKey;
  // The s3:// buckets and prefixes members of arkwell-admin may use, ';' between entries
  // (agent/StoreGrants.h); empty: none. Only a full caller of the agent changes it.
  std::string S3MemberPrefixes;
  // Not a setting: the public key text of the agent that sent these options, carried
  // beside Data so that the console can seal job passwords to it (JobPassword.h). Empty
  // when the options did not come from an agent.
  std::string FAgentPublicKey;

  // DefaultBackupFolder gives BackupFolder's default (none: empty).
  explicit TOption(TBackupFolderProvider DefaultBackupFolder = {});

  // Every setting but the instance name, instance key and agent key gets its default.
  void SetDefaults();

  // The options document's bytes (UTF-16 LE XML).
  std::string SaveToDocument() const;
  // Reads the settings by name from a document: a missing one reads "", 0 or False.
  // Throws EDocumentError when the bytes are not XML or hold no Options/Data.
  void LoadFromDocument(const std::string& Bytes);

  // The document as hex payload, and back. An empty text changes nothing; text that is
  // not a payload throws PayloadError (HexPayload.h), a bad document EDocumentError.
  std::string SaveToPayload() const;
  void LoadFromPayload(const std::string& Text);

 private:
  TBackupFolderProvider FDefaultBackupFolder;
};

}  // namespace jobs
