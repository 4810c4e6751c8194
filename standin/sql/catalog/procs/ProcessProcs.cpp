// sp_who and sp_who2: the sessions of the server, as sysprocesses shows them to the caller.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "standin/sql/catalog/procs/ProcFamilies.h"

namespace standin::sql::catalog {

namespace {

// "MM/DD HH:MM:SS" of a datetime's text "YYYY-MM-DD HH:MM:SS.mmm", as sp_who2 shows it.
std::string ShortTime(const std::string& datetime) {
  if (datetime.size() < 19) return datetime;
  return datetime.substr(5, 2) + "/" + datetime.substr(8, 2) + " " + datetime.substr(11, 8);
}

}  // namespace

void Who(const ProcCall& call) {
  const std::string& n = call.name;
  const std::optional<std::string> who = call.args.Text("@loginame");
  const bool active = who && SameText(*who, "active");
  const bool by_spid = who && !who->empty() && std::all_of(who->begin(), who->end(), ::isdigit);
  if (who && !active && !by_spid && !call.source.catalog().FindLogin(*who))
    throw SqlError{15007, 16, FormatMessage(kNotALogin, {*who})};
  auto processes = ReadView(call, "sys", "sysprocesses",
                            "spid, status, loginame, hostname, blocked, dbid, cmd, cpu, physical_io, last_batch, "
                            "program_name, request_id",
                            "ORDER BY spid");
  std::vector<std::vector<Value>> rows;
  for (const auto& p : processes) {
    const std::string login = Trimmed(p[2].s), command = Trimmed(p[6].s);
    if (by_spid && std::to_string(p[0].i) != *who) continue;
    if (who && !active && !by_spid && !SameText(login, *who)) continue;
    if (active && command == "AWAITING COMMAND") continue;
    auto database = call.source.catalog().FindDatabase(static_cast<int>(p[5].i));
    const Value dbname = database ? T(database->name) : Value::Null();
    char spid[24];
    std::snprintf(spid, sizeof spid, "%-5lld", static_cast<long long>(p[0].i));
    if (n == "sp_who") {
      rows.push_back({p[0], I(0), Padded(p[1].s, 30), Padded(p[2].s, 128), Padded(p[3].s, 128),
                      Padded(std::to_string(p[4].i), 5), dbname, Padded(p[6].s, 16), p[11]});
    } else {
      std::string state = Trimmed(p[1].s);
      if (state != "sleeping")
        for (char& c : state) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      rows.push_back({T(spid), T(state), T(login), T(Trimmed(p[3].s)), Padded(p[4].i == 0 ? "  ." : std::to_string(p[4].i), 5),
                      dbname, T(command), p[7], p[8], T(ShortTime(p[9].s)), T(Trimmed(p[10].s)), T(spid), p[11]});
    }
  }
  if (n == "sp_who") {
    call.out.Send({Col("spid", SqlType::SmallInt), Col("ecid", SqlType::SmallInt), Col("status", SqlType::NChar, 30),
                   Col("loginame", SqlType::NChar, 128), Col("hostname", SqlType::NChar, 128), Col("blk", SqlType::Char, 5),
                   Col("dbname", SqlType::NVarChar, 128), Col("cmd", SqlType::NChar, 16), Col("request_id", SqlType::Int)},
                  rows);
  } else {
    call.out.Send({Col("SPID", SqlType::Char, 5), Col("Status", SqlType::NVarChar, 30), Col("Login", SqlType::NVarChar, 128),
                   Col("HostName", SqlType::NVarChar, 128), Col("BlkBy", SqlType::Char, 5), Col("DBName", SqlType::NVarChar, 128),
                   Col("Command", SqlType::NVarChar, 16), Col("CPUTime", SqlType::Int), Col("DiskIO", SqlType::BigInt),
                   Col("LastBatch", SqlType::VarChar, 20), Col("ProgramName", SqlType::NVarChar, 128), Col("SPID", SqlType::Char, 5),
                   Col("REQUESTID", SqlType::Int)},
                  rows);
  }
}

}  // namespace standin::sql::catalog
