/*
 * Converts a TBackupInfo job to and from its XML job document and the compressed hex payload built
 * on it. It also resets and copies a job's settings and computes the WITH-clause tail of each
 * restore file. Saving writes a setting only when it differs from kDefaults, and a text only when
 * it is not empty; loading starts from SetDefaults, so an omitted element reads back as the same
 * default. LoadFromDocument checks the list counts before filling anything. BuildRestoreOptions
 * works over FRestoreFiles once they are filled and replaces each file's FParams.
 */
#include "jobs/model/BackupInfo.h"

#include "jobs/util/DayNumber.h"
#include "jobs/model/HexPayload.h"
#include "jobs/model/JobTexts.h"
#include "jobs/model/XmlDocument.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>

namespace jobs {

namespace {

// The settings of a freshly created job: an element is written only when it differs.
struct TSettingDefaults {
  // SetDefaults assigns from this same object, so a setting left out on save because it equals its
  // value here gets that value back on load.
  int BackupType = 0, TruncateLogOption = 1;
  bool OverwriteExistFile = false, BackupDelete = false;
  int BackupDeleteHours = 60, BackupDeleteOptions = 1;
  bool VerifyFile = false, SendMail = false, SendOnFailure = false, CopyTo = false;
  bool UseCompression = true;
  int CompressionLevel = 0;
  bool UseEncryption = false;
  int EncryptionType = 1;
  bool RestoreDelete = false;
  int RestoreDeleteHours = 10, RestoreDeleteOptions = 1;
  bool MoveTo = false;
  bool CloseConnections = false;
};
constexpr TSettingDefaults kDefaults{};

// Example: BackupDeleteHours 60 writes nothing, while 48 writes a BackupDeleteHours element with
// the text 48.
void PutInt(pugi::xml_node Setting, const char* Name, int Value, int Default) {
  if (Value != Default) AddTextElement(Setting, Name, std::to_string(Value));
}

void PutBool(pugi::xml_node Setting, const char* Name, bool Value, bool Default) {
  if (Value != Default) AddTextElement(Setting, Name, BoolText(Value));
}

// An empty text is left out; on load GetText finds no element, and the field keeps the empty value
// SetDefaults gave it.
void PutText(pugi::xml_node Setting, const char* Name, const std::string& Value) {
  if (!Value.empty()) AddTextElement(Setting, Name, Value);
}

// Reading a setting: a missing element or an unreadable value leaves the field alone.
void GetInt(pugi::xml_node Setting, const char* Name, int& Field) {
  const pugi::xml_node node = Setting.child(Name);
  if (!node) return;
  bool valid = false;
  // An element whose text ReadInt rejects leaves the field at its current value, which is the
  // default after SetDefaults.
  const int value = ReadInt(node.text().get(), &valid);
  if (valid) Field = value;
}

void GetBool(pugi::xml_node Setting, const char* Name, bool& Field) {
  const pugi::xml_node node = Setting.child(Name);
  if (!node) return;
  bool valid = false;
  const bool value = ReadBool(node.text().get(), &valid);
  if (valid) Field = value;
}

void GetText(pugi::xml_node Setting, const char* Name, std::string& Field) {
  const pugi::xml_node node = Setting.child(Name);
  // A present but empty element sets the field to an empty string, since pugixml yields empty text
  // for it.
  if (node) Field = node.text().get();
}

// A missing child gives an empty string, because pugixml returns empty text for a null node, so
// callers need no presence check.
std::string ChildText(pugi::xml_node Parent, const char* Name) { return Parent.child(Name).text().get(); }

int ChildIntOrZero(pugi::xml_node Parent, const char* Name) {
  bool valid = false;
  // The validity flag is not consulted: whatever ReadInt returns for an unreadable or empty text
  // is taken.
  return ReadInt(ChildText(Parent, Name), &valid);
}

// Count of a list element (missing or not a number: 0), checked against its children.
std::vector<pugi::xml_node> CountedChildren(pugi::xml_node List) {
  bool valid = false;
  const int count = std::max(0, ReadInt(List.attribute("Count").value(), &valid));
  std::vector<pugi::xml_node> children;
  // Stops once Count elements are collected, so extra children are ignored; comments and text
  // nodes among them are skipped. Example: Count 2 over three Database elements keeps the first
  // two.
  for (pugi::xml_node child = List.first_child(); child && static_cast<int>(children.size()) < count;
       child = child.next_sibling()) {
    if (child.type() == pugi::node_element) children.push_back(child);
  }
  // Fewer element children than Count, such as Count 3 with two children, rejects the whole
  // document.
  if (static_cast<int>(children.size()) < count)
    throw EDocumentError(std::string(texts::kJobCountAboveChildren) + List.name());
  return children;
}

// Doubles each single quote so the text can sit inside a quoted T-SQL string literal: it's becomes
// it''s.
std::string DoubleQuotes(const std::string& Text) {
  std::string quoted;
  for (char c : Text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted;
}

// Turns a day number into zero-padded year.month.day hour:minute:second text for the STOPAT
// clause; snprintf cuts the text to fit the buffer.
std::string FormatStopAt(double Value) {
  const TCivilDateTime c = DayNumberToCivil(Value);
  char text[32];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d:%02d", c.Year, c.Month, c.Day, c.Hour,
                c.Minute, c.Second);
  return text;
}

bool IsSystemDatabase(const std::string& Name) {
  // The names are compared in upper case, so Master or msdb match; any other name, including an
  // empty one, is not a system database.
  const std::string upper = platform::UpperText(Name);
  return upper == "MODEL" || upper == "MSDB" || upper == "MASTER";
}

}  // namespace

// FAction, the identifier and the run record are left untouched; each job slot's schedule list is
// emptied through its own Clear rather than replaced.
void TBackupInfo::SetDefaults() {
  BackupType = kDefaults.BackupType;
  TruncateLogOption = kDefaults.TruncateLogOption;
  FDatabases.Clear();
  BackupFolder.clear();
  BackupFilename.clear();
  OverwriteExistFile = kDefaults.OverwriteExistFile;
  BackupDelete = kDefaults.BackupDelete;
  BackupDeleteHours = kDefaults.BackupDeleteHours;
  BackupDeleteOptions = kDefaults.BackupDeleteOptions;
  VerifyFile = kDefaults.VerifyFile;
  CopyTo = kDefaults.CopyTo;
  CopyToFolder.clear();
  UseCompression = kDefaults.UseCompression;
  CompressionLevel = kDefaults.CompressionLevel;
  UseEncryption = kDefaults.UseEncryption;
  EncryptionType = kDefaults.EncryptionType;
  Password.clear();
  Name.clear();
  for (TScheduleList& slot : FJobSlots) slot.Clear();
  for (auto& names : FScheduleNames) names.clear();
  RestoreDelete = kDefaults.RestoreDelete;
  RestoreDeleteHours = kDefaults.RestoreDeleteHours;
  RestoreDeleteOptions = kDefaults.RestoreDeleteOptions;
  MoveTo = kDefaults.MoveTo;
  MoveToFolder.clear();
  CloseConnections = kDefaults.CloseConnections;
  FRestoreFiles.Clear();
  SendMail = kDefaults.SendMail;
  SendTo.clear();
  SendOnFailure = kDefaults.SendOnFailure;
  FDestinationServer = nullptr;
}

void TBackupInfo::Assign(const TBackupInfo& S) {
  if (this == &S) return;
  Name = S.Name;
  BackupType = S.BackupType;
  TruncateLogOption = S.TruncateLogOption;
  FDatabases = S.FDatabases;
  BackupFolder = S.BackupFolder;
  BackupFilename = S.BackupFilename;
  OverwriteExistFile = S.OverwriteExistFile;
  BackupDelete = S.BackupDelete;
  BackupDeleteHours = S.BackupDeleteHours;
  BackupDeleteOptions = S.BackupDeleteOptions;
  VerifyFile = S.VerifyFile;
  CopyTo = S.CopyTo;
  CopyToFolder = S.CopyToFolder;
  UseCompression = S.UseCompression;
  CompressionLevel = S.CompressionLevel;
  UseEncryption = S.UseEncryption;
  EncryptionType = S.EncryptionType;
  Password = S.Password;
  RestoreDelete = S.RestoreDelete;
  RestoreDeleteHours = S.RestoreDeleteHours;
  RestoreDeleteOptions = S.RestoreDeleteOptions;
  MoveTo = S.MoveTo;
  MoveToFolder = S.MoveToFolder;
  CloseConnections = S.CloseConnections;
  SendMail = S.SendMail;
  SendTo = S.SendTo;
  SendOnFailure = S.SendOnFailure;
  // TRunProperties' assignment takes a snapshot of its atomic fields with load.
  RunProperties() = S.RunProperties();
  for (int i = 0; i < kJobSlots; ++i) {
    FJobSlots[i].Assign(S.FJobSlots[i]);
    FScheduleNames[i] = S.FScheduleNames[i];
  }
  FRestoreFiles.Assign(S.FRestoreFiles);
  FDestinationServer = S.FDestinationServer;
}

std::string TBackupInfo::SaveToDocument() const {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("BackupInfo");
  pugi::xml_node main = root.append_child("Main");
  // ID and Name are always written, even when empty, and so are BackupFolder and BackupFilename
  // below.
  AddTextElement(main, "ID", ID());
  AddTextElement(main, "Name", Name);

  pugi::xml_node s = root.append_child("Setting");
  const TSettingDefaults& d = kDefaults;
  PutInt(s, "BackupType", BackupType, d.BackupType);
  PutInt(s, "TruncateLogOption", TruncateLogOption, d.TruncateLogOption);
  AddTextElement(s, "BackupFolder", BackupFolder);
  AddTextElement(s, "BackupFilename", BackupFilename);
  PutBool(s, "OverwriteExistFile", OverwriteExistFile, d.OverwriteExistFile);
  PutBool(s, "BackupDelete", BackupDelete, d.BackupDelete);
  PutInt(s, "BackupDeleteHours", BackupDeleteHours, d.BackupDeleteHours);
  PutInt(s, "BackupDeleteOptions", BackupDeleteOptions, d.BackupDeleteOptions);
  PutBool(s, "VerifyFile", VerifyFile, d.VerifyFile);
  PutBool(s, "SendMail", SendMail, d.SendMail);
  PutText(s, "SendTo", SendTo);
  PutBool(s, "SendOnFailure", SendOnFailure, d.SendOnFailure);
  PutBool(s, "CopyTo", CopyTo, d.CopyTo);
  PutText(s, "CopyToFolder", CopyToFolder);
  PutBool(s, "UseCompression", UseCompression, d.UseCompression);
  PutInt(s, "CompressionLevel", CompressionLevel, d.CompressionLevel);
  PutBool(s, "UseEncryption", UseEncryption, d.UseEncryption);
  PutInt(s, "EncryptionType", EncryptionType, d.EncryptionType);
  PutText(s, "Password", Password);
  PutBool(s, "RestoreDelete", RestoreDelete, d.RestoreDelete);
  PutInt(s, "RestoreDeleteHours", RestoreDeleteHours, d.RestoreDeleteHours);
  PutInt(s, "RestoreDeleteOptions", RestoreDeleteOptions, d.RestoreDeleteOptions);
  PutBool(s, "MoveTo", MoveTo, d.MoveTo);
  PutText(s, "MoveToFolder", MoveToFolder);
  PutBool(s, "CloseConnections", CloseConnections, d.CloseConnections);

  pugi::xml_node databases = root.append_child("Databases");
  // The attribute is appended now and set after the loop, because only selected databases are
  // written: three databases with two selected give Count 2.
  pugi::xml_attribute count = databases.append_attribute("Count");
  int selected = 0;
  for (const auto& db : FDatabases) {
    if (!db->Selected) continue;
    pugi::xml_node node = databases.append_child("Database");
    AddTextElement(node, "Name", db->DatabaseName);
    AddTextElement(node, "FileGroup", db->FileSelection);
    ++selected;
  }
  count = selected;

  pugi::xml_node files = root.append_child("RestoreFiles");
  files.append_attribute("Count") = FRestoreFiles.Count();
  for (int i = 0; i < FRestoreFiles.Count(); ++i) {
    const TRestoreFileInfo& f = *FRestoreFiles.Items(i);
    pugi::xml_node node = files.append_child("RestoreFile");
    AddTextElement(node, "BackupType", std::to_string(f.FBackupType));
    AddTextElement(node, "RestoreToDatabase", f.FRestoreToDatabase);
    AddTextElement(node, "SourceFile", f.FSourceFile);
    AddTextElement(node, "Encryption", std::to_string(f.FEncryption));
    AddTextElement(node, "Password", f.FPassword);
    AddTextElement(node, "Params", f.FParams);
    // Whose backups the file (or mask) holds: the agent leaves another database's matches
    // alone and purges the moved files of these owners only.
    PutText(node, "DatabaseName", f.FDatabaseName);
    PutText(node, "ServerName", f.FServerName);
  }
  return SaveUtf16Document(document);
}

void TBackupInfo::LoadFromDocument(const std::string& Bytes) {
  // Starts from the defaults, so any setting the document omits takes its default rather than the
  // value this job had before.
  SetDefaults();
  pugi::xml_document document;
  LoadXmlDocument(Bytes, document);
  const pugi::xml_node root = document.child("BackupInfo");
  const pugi::xml_node main = root.child("Main");
  const pugi::xml_node s = root.child("Setting");
  const pugi::xml_node databases = root.child("Databases");
  // This is thrown after SetDefaults, so a rejected document leaves the job at its defaults with
  // its identifier kept.
  if (!main || !s || !databases) throw EDocumentError(std::string(texts::kJobDocumentIncomplete));
  // Check the counts before anything changes, so a rejected document leaves the job as is.
  const std::vector<pugi::xml_node> databaseNodes = CountedChildren(databases);
  const pugi::xml_node files = root.child("RestoreFiles");
  const std::vector<pugi::xml_node> fileNodes = files ? CountedChildren(files) : std::vector<pugi::xml_node>{};

  // The document's ID replaces the one made at construction; a missing ID element gives an empty
  // identifier.
  SetID(ChildText(main, "ID"));
  Name = ChildText(main, "Name");

  GetInt(s, "BackupType", BackupType);
  GetInt(s, "TruncateLogOption", TruncateLogOption);
  GetText(s, "BackupFolder", BackupFolder);
  GetText(s, "BackupFilename", BackupFilename);
  GetBool(s, "OverwriteExistFile", OverwriteExistFile);
  GetBool(s, "BackupDelete", BackupDelete);
  GetInt(s, "BackupDeleteHours", BackupDeleteHours);
  GetInt(s, "BackupDeleteOptions", BackupDeleteOptions);
  GetBool(s, "VerifyFile", VerifyFile);
  GetBool(s, "SendMail", SendMail);
  GetText(s, "SendTo", SendTo);
  GetBool(s, "SendOnFailure", SendOnFailure);
  GetBool(s, "CopyTo", CopyTo);
  GetText(s, "CopyToFolder", CopyToFolder);
  GetBool(s, "UseCompression", UseCompression);
  GetInt(s, "CompressionLevel", CompressionLevel);
  GetBool(s, "UseEncryption", UseEncryption);
  GetInt(s, "EncryptionType", EncryptionType);
  GetText(s, "Password", Password);
  GetBool(s, "RestoreDelete", RestoreDelete);
  GetInt(s, "RestoreDeleteHours", RestoreDeleteHours);
  GetInt(s, "RestoreDeleteOptions", RestoreDeleteOptions);
  GetBool(s, "MoveTo", MoveTo);
  GetText(s, "MoveToFolder", MoveToFolder);
  GetBool(s, "CloseConnections", CloseConnections);

  for (const pugi::xml_node node : databaseNodes) {
    TDBOptionInfo* db = FDatabases.Add();
    db->DatabaseName = ChildText(node, "Name");
    db->FileSelection = ChildText(node, "FileGroup");
    // Only selected databases were saved, so each one read back is marked selected.
    db->Selected = true;
  }
  for (const pugi::xml_node node : fileNodes) {
    TRestoreFileInfo* f = FRestoreFiles.Add();
    f->FBackupType = ChildIntOrZero(node, "BackupType");
    f->FRestoreToDatabase = ChildText(node, "RestoreToDatabase");
    f->FSourceFile = ChildText(node, "SourceFile");
    f->FEncryption = ChildIntOrZero(node, "Encryption");
    f->FPassword = ChildText(node, "Password");
    // FParams is read as saved; BuildRestoreOptions overwrites it if it runs afterwards.
    f->FParams = ChildText(node, "Params");
    f->FDatabaseName = ChildText(node, "DatabaseName");
    f->FServerName = ChildText(node, "ServerName");
  }
}

std::string TBackupInfo::SaveToPayload() const { return StringToCompressedHex(SaveToDocument()); }

void TBackupInfo::LoadFromPayload(const std::string& Text) {
  // Resetting first leaves the job at its defaults even when CompressedHexToString throws before
  // LoadFromDocument runs; LoadFromDocument then resets again.
  SetDefaults();
  LoadFromDocument(CompressedHexToString(Text));
}

// For each file, the method scans all files for others restoring to the same database to learn
// whether this file is the first or the last of that database's chain. Example for database X with
// a full, then a differential, then a log file set to rmRecovery: the full gets NORECOVERY,
// REPLACE unless the database is new, and its MOVE list; the differential gets NORECOVERY; the log
// gets RECOVERY.
void TBackupInfo::BuildRestoreOptions() {
  const int count = FRestoreFiles.Count();
  for (int i = 0; i < count; ++i) {
    TRestoreFileInfo& f = *FRestoreFiles.Items(i);
    // A file with no other file for its database is both first and last.
    bool last = true, first = true;
    for (int j = 0; j < count; ++j) {
      if (j == i || FRestoreFiles.Items(j)->FRestoreToDatabase != f.FRestoreToDatabase) continue;
      if (j > i) last = false;
      if (j < i) first = false;
    }
    std::string tail;
    // Any later file for the same database forces NORECOVERY so the database stays ready for that
    // file, whatever this file's own recovery mode.
    if (!last) {
      tail = ", NORECOVERY";
    } else if (f.FRecoveryMode == rmRecovery) {
      tail = ", RECOVERY";
    } else if (f.FRecoveryMode == rmNoRecovery) {
      tail = ", NORECOVERY";
    } else if (f.FRecoveryMode == rmStandby) {
      // The undo file name is quoted, with its single quotes doubled.
      tail = ", STANDBY = '" + DoubleQuotes(f.FUndoFile) + "'";
    }
    if (f.FBackupType == btFull || f.FBackupType == btFileGroup) {
      // A new database must never take over the files of one that exists: without
      // REPLACE the server refuses instead of overwriting them.
      if (!f.FNewDatabase) tail += ", REPLACE";
      // MOVE clauses go only on the first file of a database's chain and never for model, msdb or
      // master. Each file of every move target group becomes one MOVE logical TO physical pair.
      if (first && !IsSystemDatabase(f.FRestoreToDatabase)) {
        for (const auto& group : f.FMoveTargets) {
          for (const auto& file : group->Files) {
            tail += ", MOVE '" + DoubleQuotes(file->LogicalName) + "' TO '" +
                    DoubleQuotes(file->PhysicalName) + "'";
          }
        }
      }
    }
    // A point in time applies only to log files.
    if (f.FBackupType == btLog && f.FPointInTime) tail += ", STOPAT = '" + FormatStopAt(f.FStopAt) + "'";
    // Replaces any FParams loaded from the document; the tail starts with a comma so it can follow
    // other WITH options, or it is empty.
    f.FParams = tail;
  }
}

}  // namespace jobs
