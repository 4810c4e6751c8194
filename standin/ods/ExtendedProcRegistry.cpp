/*
 * Keeps registered name-to-library pairs in memory under one mutex and stores them as one
 * "name<TAB>library" line per entry. Add, Drop and Find compare names with SameText. Save writes a
 * snapshot taken through List, so the lock is not held during file I/O. Load parses a whole file
 * before swapping it in.
 */
#include "standin/ods/ExtendedProcRegistry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/Text.h"

namespace standin::ods {
namespace {

using platform::SameText;

// Tab and line breaks separate the file's fields; no other control is allowed either.
bool Storable(const std::string& text) {
  // Rejects empty text and every byte below 0x20, tab and newline included, so each saved entry
  // reads back as exactly one line split at its single tab.
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20;
  });
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  // errno must still hold the failing call's code when this runs, since its text ends the message.
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

ExtendedProcRegistry::Result ExtendedProcRegistry::Add(const std::string& name, const std::string& library) {
  if (!Storable(name) || !Storable(library)) return Result::InvalidName;
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (SameText(e.name, name)) return Result::AlreadyExists;
  // Appended under the same lock as the duplicate check, so two concurrent Adds of one name cannot
  // both succeed; the caller's spelling is the one stored.
  entries_.push_back({name, library});
  return Result::Ok;
}

ExtendedProcRegistry::Result ExtendedProcRegistry::Drop(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return SameText(e.name, name); });
  if (it == entries_.end()) return Result::NotFound;
  entries_.erase(it);
  return Result::Ok;
}

std::optional<ExtendedProcEntry> ExtendedProcRegistry::Find(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (SameText(e.name, name)) return e;
  return std::nullopt;
}

std::vector<ExtendedProcEntry> ExtendedProcRegistry::List() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void ExtendedProcRegistry::Save(const std::string& path) const {
  std::string text;
  for (const auto& e : List()) text += e.name + "\t" + e.library + "\n";
  std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("Cannot write", temp);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      Fail("Cannot write", temp);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) Fail("Cannot write", temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) Fail("Cannot replace", path);
}

void ExtendedProcRegistry::Load(const std::string& path) {
  std::ifstream in(path);
  std::vector<ExtendedProcEntry> loaded;
  if (!in) {
    // An open that fails with ENOENT leaves loaded empty, so a missing file clears the registry.
    if (errno != ENOENT) Fail("Cannot read", path);
  } else {
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      size_t tab = line.find('\t');
      // Throwing here leaves entries_ as it was, since the swap happens only after every line has
      // parsed.
      if (tab == std::string::npos) throw std::runtime_error("Malformed extended procedure list " + path);
      // Splits at the first tab only; everything after it becomes the library.
      loaded.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
  }
  std::lock_guard lock(mutex_);
  entries_ = std::move(loaded);
}

}  // namespace standin::ods
