/*
 * Owns the console's servers in order and finds them by server name or ID, both compared trimmed
 * and upper-cased. Delete and Clear take servers out of FItems before Free waits on them.
 */
#include "jobs/server/ServerList.h"

#include <algorithm>
#include <cctype>

#include "platform/Text.h"

namespace jobs {

namespace {

std::string TrimmedUpper(const std::string& Text) {
  const size_t first = Text.find_first_not_of(" \t\r\n");
  // For "  srv  " the length spans from the first to the last non-blank, giving "SRV". All-blank
  // text gives an empty string.
  if (first == std::string::npos) return "";
  return platform::UpperText(Text.substr(first, Text.find_last_not_of(" \t\r\n") - first + 1));
}

// Takes the server out of the list before waiting, so that nothing finds it meanwhile.
void Free(std::unique_ptr<TServerInfo> Server) {
  // OnChange is cleared before the wait so a RefreshDone processed meanwhile notifies no one. The
  // server is destroyed when Server goes out of scope.
  Server->OnChange = nullptr;
  Server->WaitUntilIdle();
}

}  // namespace

TServerInfo* TServerList::Add(const std::string& ID) {
  auto server = std::make_unique<TServerInfo>();
  server->FID = ID;
  FItems.push_back(std::move(server));
  return FItems.back().get();
}

TServerInfo* TServerList::FindByName(const std::string& Name) const {
  const std::string wanted = TrimmedUpper(Name);
  for (const auto& server : FItems)
    if (TrimmedUpper(server->ConnectionProperties().ServerName) == wanted) return server.get();
  return nullptr;
}

int TServerList::IndexOfID(const std::string& ID) const {
  const std::string wanted = TrimmedUpper(ID);
  for (size_t i = 0; i < FItems.size(); ++i)
    if (TrimmedUpper(FItems[i]->FID) == wanted) return static_cast<int>(i);
  return -1;
}

void TServerList::Clear() {
  std::vector<std::unique_ptr<TServerInfo>> items = std::move(FItems);
  // The moved-from vector is cleared so it is surely empty during the waits.
  FItems.clear();
  for (auto& server : items) Free(std::move(server));
}

void TServerList::Delete(int Index) {
  auto server = std::move(FItems.at(static_cast<size_t>(Index)));
  FItems.erase(FItems.begin() + Index);
  Free(std::move(server));
}

}  // namespace jobs
