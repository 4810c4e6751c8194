#pragma once
// The server list document "ServerList" and the file Server.xml: the server tree's groups
// and servers in depth-first order, one "Server" element each, with its Level. UTF-16 LE
// with a byte-order mark, indented. FORMAT.md beside this file gives the layout.
//
// Remembered passwords are stored protected for the current user (platform data
// protection) as upper-case hex of the protected text; a password of the earlier
// compressed-hex form is read and is written protected at the next save.
//
// REQUIRES: the UI thread (the tree and the servers' nodes belong to it).
#include <functional>
#include <string>

#include "console/core/ServerTree.h"

namespace console {

inline constexpr const char* kServerListRoot = "ServerList";
inline constexpr const char* kServerElement = "Server";
inline constexpr const char* kNameAttribute = "Name";
inline constexpr const char* kLevelAttribute = "Level";
inline constexpr const char* kTypeAttribute = "Type";
inline constexpr const char* kIDAttribute = "ID";
inline constexpr const char* kGroupType = "Group";

// What loading needs from the server list: a new server object with the ID, and the start
// of its first background refresh (non-interactive, all data).
struct TServerListSink {
  std::function<jobs::TServerInfo*(const std::string& ID)> AddServer;
  std::function<void(jobs::TServerInfo& Server)> StartRefresh;
  jobs::TUiThreadCall CallOnUiThread;  // given to every server's node
};

// The document's bytes; GroupsOnly writes the groups alone (the dialogs' group lists).
std::string SaveServerTree(const TServerTree& Tree, bool GroupsOnly);
// Rebuilds Tree from a document: groups, servers (created through Sink, bound to their
// nodes, state ssUnknown, then refreshing, or ssPasswordRequired when an SQL Server login's
// password is not at hand). A server whose ID is missing or already used gets a new one.
// Throws jobs::EDocumentError when the bytes are not XML; the tree is empty then.
void LoadServerTree(const TServerListSink& Sink, TServerTree& Tree, const std::string& Bytes);

// Writes the whole tree to FileName through a temporary file that is flushed and renamed
// over the old one. Throws platform::FileError (or std::runtime_error) when that fails; the
// old file is untouched then.
void SaveServerTreeToFile(const TServerTree& Tree, const std::string& FileName);

struct TLoadOutcome {
  bool Missing = false;    // no file: the tree holds the default group
  std::string Problem;     // not empty: the file could not be read (a text for the user)
  std::string KeptAs;      // where the unreadable file was moved to, if it could be
};
// Loads FileName. A missing file gives one top-level group "Microsoft SQL Server". An
// unreadable one is moved aside (FileName + ".unreadable", numbered when taken) so that
// the next save cannot overwrite it, and the tree starts with the default group.
TLoadOutcome LoadServerTreeFromFile(const TServerListSink& Sink, TServerTree& Tree, const std::string& FileName);

// The default group of an empty list.
void AddDefaultGroup(TServerTree& Tree);

}  // namespace console
