#pragma once
// Named backup-job templates of the console, kept in "Template.dat" in the agent's log
// folder: table Template (id, name, data), one row per template, no key (two rows may share
// an id). data is the job payload as the console sent it, stored and answered whole.
//
// Any thread; every call opens its own storage and closes it before returning. Values are
// bound as parameters. Errors: jobs::EDataStorageError.
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "jobs/history/DataStorage.h"

namespace agent {

class TTemplateStorage : public jobs::TDataStorage {
 protected:
  // Creates the table Template (SQL template CreateTemplate) when the file has none.
  void CreateTables() override;
};

// Id empty: a "Table" of id and name of every row, in table order; else of id and data of
// the rows with that id. Creates Template.dat when missing.
void GetTemplates(const std::string& LogFolder, const std::string& Id, pugi::xml_document& Xml);
void InsertTemplate(const std::string& LogFolder, const std::string& Id, const std::string& Name, const std::string& Data);
// Deletes every row with that id; an unknown id deletes nothing.
void DeleteTemplateRows(const std::string& LogFolder, const std::string& Id);
// The data (job payload) of every row, in table order; none when there is no Template.dat.
std::vector<std::string> TemplatePayloads(const std::string& LogFolder);

}  // namespace agent
