// The views over the server itself: sys.dm_os_sys_info and sys.configurations.
#include <unistd.h>

#include "standin/sql/catalog/ViewFamilies.h"

namespace standin::sql::catalog {

// sys.dm_os_sys_info: the machine as the server sees it; sysadmin only.
std::vector<Row> SystemInfoRows(ViewSource& source, const std::string&, const DatabaseEntry&) {
  std::vector<Row> rows;
  // The check comes before anything is read, so a login without server-state visibility gets error
  // 297 at severity 16 and no rows.
  if (!source.sees_server_state()) throw SqlError{297, 16, kNoPermissionForAction};
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // The page count is widened to 64 bits before multiplying, so the byte count does not overflow a
  // long on 32-bit targets.
  const int64_t memory = static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE);
  // The scheduler count equals the online CPU count, and the total is one more than that.
  rows.push_back(Row{{"cpu_count", I(cpus)}, {"physical_memory_in_bytes", I(memory)},
                     {"virtual_memory_in_bytes", I(int64_t{8796093022208})}, {"scheduler_count", I(cpus)},
                     {"scheduler_total_count", I(cpus + 1)}, {"sqlserver_start_time", T(source.catalog().sessions().started())}});
  return rows;
}

// sys.configurations: the options sp_configure sets.
std::vector<Row> ConfigurationRows(ViewSource& source, const std::string&, const DatabaseEntry&) {
  std::vector<Row> rows;
  for (const ConfigOption& o : source.catalog().ConfigOptions()) {
    rows.push_back(Row{{"configuration_id", I(o.number)}, {"name", T(o.name)}, {"value", I(o.config_value)},
                       {"minimum", I(o.minimum)}, {"maximum", I(o.maximum)}, {"value_in_use", I(o.run_value)},
                       {"description", T(o.name)}, {"is_dynamic", B(o.name != "user connections")},
                       {"is_advanced", B(o.advanced)}});
  }
  return rows;
}

}  // namespace standin::sql::catalog
