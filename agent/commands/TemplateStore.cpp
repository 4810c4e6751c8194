/*
 * Keeps job templates in Template.dat under the log folder; each call opens its own
 * TTemplateStorage and runs one statement with bound parameters. Rows come back in insertion order
 * through rowid.
 */
#include "agent/commands/TemplateStore.h"

#include "agent/reply/DataStorageXml.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/util/SystemHelpers.h"
#include "platform/Files.h"

namespace agent {

namespace {

std::string TemplateFile(const std::string& LogFolder) { return jobs::AddTrailingBackslash(LogFolder) + "Template.dat"; }

}  // namespace

void TTemplateStorage::CreateTables() {
  // The name match ignores case, so an existing "template" table also counts and is not made
  // again.
  const jobs::TQueryResult existing = Query("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                                            {std::string("Template")});
  if (existing.Rows.empty()) Execute(jobs::TemplateOrText("CreateTemplate"));
}

void GetTemplates(const std::string& LogFolder, const std::string& Id, pugi::xml_document& Xml) {
  TTemplateStorage storage;
  storage.Open(TemplateFile(LogFolder));
  // InsertTemplate does not check Id, so several rows may share one, and all of them are returned
  // here.
  if (Id.empty()) QueryToXml(storage, "SELECT id, name FROM Template ORDER BY rowid", {}, Xml);
  else QueryToXml(storage, "SELECT id, data FROM Template WHERE id = ?1 ORDER BY rowid", {Id}, Xml);
}

void InsertTemplate(const std::string& LogFolder, const std::string& Id, const std::string& Name, const std::string& Data) {
  TTemplateStorage storage;
  storage.Open(TemplateFile(LogFolder));
  storage.Execute("INSERT INTO Template (id, name, data) VALUES (?1, ?2, ?3)", {Id, Name, Data});
}

void DeleteTemplateRows(const std::string& LogFolder, const std::string& Id) {
  TTemplateStorage storage;
  storage.Open(TemplateFile(LogFolder));
  storage.Execute("DELETE FROM Template WHERE id = ?1", {Id});
}

std::vector<std::string> TemplatePayloads(const std::string& LogFolder) {
  // A missing file gives an empty list without any storage being opened.
  if (!platform::FileExists(TemplateFile(LogFolder))) return {};
  TTemplateStorage storage;
  storage.Open(TemplateFile(LogFolder));
  std::vector<std::string> payloads;
  for (const auto& row : storage.Query("SELECT data FROM Template ORDER BY rowid").Rows)
    if (const auto* data = std::get_if<std::string>(&row[0])) payloads.push_back(*data);
  return payloads;
}

}  // namespace agent
