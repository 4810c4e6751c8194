/*
 * Fills, saves and loads the agent's options. SaveToDocument writes each setting as a child of
 * Options/Data. It adds the four S3 elements together only when any of them is set, and the member
 * prefixes only when set, and it places the agent key beside Data. LoadFromDocument reads the same
 * names back, so a missing element clears its field. The payload methods wrap the document bytes
 * in the hex payload codec.
 */
#include "jobs/model/Option.h"

#include "jobs/model/HexPayload.h"
#include "jobs/model/JobTexts.h"
#include "jobs/model/XmlDocument.h"

namespace jobs {

namespace {

std::string ChildText(pugi::xml_node Parent, const char* Name) {
  return Parent.child(Name).text().get();
}

// Missing or unreadable values read as False or 0 here, not as the defaults.
bool ChildBool(pugi::xml_node Parent, const char* Name) {
  bool valid = false;
  // The validity flag is discarded; only ReadBool's result is used.
  return ReadBool(ChildText(Parent, Name), &valid);
}

int ChildInt(pugi::xml_node Parent, const char* Name) {
  bool valid = false;
  return ReadInt(ChildText(Parent, Name), &valid);
}

}  // namespace

TOption::TOption(TBackupFolderProvider DefaultBackupFolder)
    : FDefaultBackupFolder(std::move(DefaultBackupFolder)) {
  // Runs after FDefaultBackupFolder is initialized, because SetDefaults calls it; FInstanceName is
  // still empty here, so the provider is asked about the default instance.
  SetDefaults();
}

void TOption::SetDefaults() {
  // Calling SetDefaults again after FInstanceName is set asks the provider for that instance's
  // folder.
  BackupFolder = FDefaultBackupFolder ? FDefaultBackupFolder(FInstanceName) : std::string();
  BackupFilename = std::string(texts::kDefaultBackupFilename);
  LogFolder.clear();
  BackupDelete = false;
  BackupDeleteHours = 60;
  BackupDeleteOptions = 1;
  SMTPServer.clear();
  SMTPPort = 25;
  SMTPAccount.clear();
  SMTPPassword.clear();
  SMTPSender.clear();
  S3Endpoint.clear();
  S3Region.clear();
  S3AccessKey.clear();
  S3SecretKey.clear();
  S3MemberPrefixes.clear();
}

std::string TOption::SaveToDocument() const {
  pugi::xml_document document;
  pugi::xml_node data = document.append_child("Options").append_child("Data");
  AddTextElement(data, "BackupFolder", BackupFolder);
  AddTextElement(data, "BackupFilename", BackupFilename);
  AddTextElement(data, "LogFolder", LogFolder);
  AddTextElement(data, "BackupDelete", BoolText(BackupDelete));
  AddTextElement(data, "BackupDeleteHours", std::to_string(BackupDeleteHours));
  AddTextElement(data, "BackupDeleteOptions", std::to_string(BackupDeleteOptions));
  AddTextElement(data, "SMTPServer", SMTPServer);
  AddTextElement(data, "SMTPPort", std::to_string(SMTPPort));
  AddTextElement(data, "SMTPAccount", SMTPAccount);
  AddTextElement(data, "SMTPPassword", SMTPPassword);
  AddTextElement(data, "SMTPSender", SMTPSender);
  // Options without an object store keep the document of eleven settings.
  if (!(S3Endpoint.empty() && S3Region.empty() && S3AccessKey.empty() && S3SecretKey.empty())) {
    AddTextElement(data, "S3Endpoint", S3Endpoint);
    AddTextElement(data, "S3Region", S3Region);
    AddTextElement(data, "S3AccessKey", S3AccessKey);
    AddTextElement(data, "S3SecretKey", S3SecretKey);
  }
  if (!S3MemberPrefixes.empty()) AddTextElement(data, "S3MemberPrefixes", S3MemberPrefixes);
  // AgentKey is a child of Options next to Data, not a setting inside Data.
  if (!FAgentPublicKey.empty()) AddTextElement(document.child("Options"), "AgentKey", FAgentPublicKey);
  return SaveUtf16Document(document);
}

void TOption::LoadFromDocument(const std::string& Bytes) {
  pugi::xml_document document;
  LoadXmlDocument(Bytes, document);
  const pugi::xml_node data = document.child("Options").child("Data");
  // Thrown before any assignment, so no field changes when Data is missing.
  if (!data) throw EDocumentError(std::string(texts::kOptionsWithoutData));
  BackupFolder = ChildText(data, "BackupFolder");
  BackupFilename = ChildText(data, "BackupFilename");
  LogFolder = ChildText(data, "LogFolder");
  BackupDelete = ChildBool(data, "BackupDelete");
  BackupDeleteHours = ChildInt(data, "BackupDeleteHours");
  BackupDeleteOptions = ChildInt(data, "BackupDeleteOptions");
  SMTPServer = ChildText(data, "SMTPServer");
  SMTPPort = ChildInt(data, "SMTPPort");
  SMTPAccount = ChildText(data, "SMTPAccount");
  SMTPPassword = ChildText(data, "SMTPPassword");
  SMTPSender = ChildText(data, "SMTPSender");
  S3Endpoint = ChildText(data, "S3Endpoint");
  S3Region = ChildText(data, "S3Region");
  S3AccessKey = ChildText(data, "S3AccessKey");
  S3SecretKey = ChildText(data, "S3SecretKey");
  S3MemberPrefixes = ChildText(data, "S3MemberPrefixes");
  // Read from Options rather than Data, so a document without AgentKey clears a key held from
  // earlier. The instance name and key are never read from the document.
  FAgentPublicKey = ChildText(document.child("Options"), "AgentKey");
}

std::string TOption::SaveToPayload() const { return StringToCompressedHex(SaveToDocument()); }

void TOption::LoadFromPayload(const std::string& Text) {
  if (Text.empty()) return;
  // A payload that fails to decode throws before LoadFromDocument runs, leaving every field as it
  // was.
  LoadFromDocument(CompressedHexToString(Text));
}

}  // namespace jobs
