#include "standin/sql/ServerExtensions.h"

namespace standin::sql {
namespace {

std::string BinnFolder(const EngineSettings& settings) {
  return settings.binn_dir.empty() ? settings.data_dir + "/Binn" : settings.binn_dir;
}

}  // namespace

ServerExtensions::ServerExtensions(const EngineSettings& settings)
    : procedures_file(settings.data_dir + "/extended_procedures"),
      loader(BinnFolder(settings)),
      instance_name(settings.instance_name) {
  procedures.Load(procedures_file);
}

}  // namespace standin::sql
