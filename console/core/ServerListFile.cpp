/*
 * Saves the console's server tree as an XML document and loads it back. SaveServerTree walks the
 * tree depth first and writes one element per group or server, with its level. Server elements
 * carry the connection settings and a password protected for the user. LoadServerTree rebuilds
 * parents from those levels, gives each server a unique ID, binds it to its node and starts a
 * refresh when its login is at hand. The file variants add folder creation and owner-only modes. A
 * missing file yields a default group; an unreadable one is renamed aside before the default group
 * replaces it.
 */
#include "console/core/ServerListFile.h"

#include <pugixml.hpp>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "console/core/Messages.h"
#include "jobs/model/HexPayload.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/model/XmlDocument.h"
#include "platform/DataProtection.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace console {
namespace {

// Child elements of a server, in the order they are written. "ConectionTimeOut" keeps the
// spelling every existing file uses.
constexpr const char* kServerName = "ServerName";
constexpr const char* kAuthenticationMode = "AuthenticationMode";
constexpr const char* kLoginName = "LoginName";
constexpr const char* kPassword = "Password";
constexpr const char* kRememberPassword = "RememberPassword";
constexpr const char* kAlias = "Alias";
constexpr const char* kNetworkProtocol = "NetworkProtocol";
constexpr const char* kNetworkPacketSize = "NetworkPacketSize";
constexpr const char* kConnectionTimeOut = "ConectionTimeOut";
constexpr const char* kExecutionTimeOut = "ExecutionTimeOut";
constexpr const char* kEncryption = "Encryption";
constexpr const char* kEncryptConnection = "EncryptConnection";
constexpr const char* kTrustServerCertificate = "TrustServerCertificate";
constexpr const char* kCertificateFingerprint = "CertificateFingerprint";

// High nibble first, so each byte gives two upper-case digits: byte 0x3A gives "3A".
std::string ToUpperHex(const std::string& Bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(Bytes.size() * 2);
  for (unsigned char byte : Bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// nullopt when the text is not pairs of hex digits.
std::optional<std::string> FromHex(const std::string& Hex) {
  // An odd length cannot be whole pairs and is rejected.
  if (Hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < Hex.size(); i += 2) {
    unsigned value = 0;
    // The isxdigit checks reject what "%2x" alone would let through, such as a leading space or a
    // sign.
    if (std::sscanf(Hex.substr(i, 2).c_str(), "%2x", &value) != 1 ||
        !std::isxdigit(static_cast<unsigned char>(Hex[i])) || !std::isxdigit(static_cast<unsigned char>(Hex[i + 1])))
      return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

std::string ProtectPassword(const std::string& Password) {
  // An empty password is stored as an empty element.
  if (Password.empty()) return {};
  try {
    // Hex encoding keeps the protected bytes as plain digits inside the XML text.
    return ToUpperHex(platform::Protect(Password, platform::ProtectionScope::User));
  } catch (const std::exception&) {
    return {};  // never in clear: without a key the password is asked for again
  }
}

// The password, or nullopt when the element holds neither form.
std::optional<std::string> ReadPassword(const std::string& Stored) {
  // An empty element is a readable, empty password. Hex that unprotects for this user wins;
  // anything else, including hex that fails to unprotect, is tried as the compressed-hex form;
  // only when both fail is the result nullopt.
  if (Stored.empty()) return std::string();
  if (auto bytes = FromHex(Stored)) {
    try {
      return platform::Unprotect(*bytes, platform::ProtectionScope::User);
    } catch (const std::exception&) {
    }
  }
  try {
    return jobs::CompressedHexToString(Stored);  // the earlier stored form
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string ChildText(pugi::xml_node Element, const char* Name) { return Element.child(Name).text().as_string(); }
int ChildInt(pugi::xml_node Element, const char* Name) {
  bool valid = false;
  const int value = jobs::ReadInt(ChildText(Element, Name), &valid);
  // A missing or unparsable number reads as 0.
  return valid ? value : 0;
}
bool ChildBool(pugi::xml_node Element, const char* Name) {
  bool valid = false;
  return jobs::ReadBool(ChildText(Element, Name), &valid);
}

void WriteServer(pugi::xml_node Element, const TTreeNode& Node) {
  const jobs::TServerInfo& server = *Node.Server();
  const jobs::TConnectionProperties& c = server.ConnectionProperties();
  Element.append_attribute(kIDAttribute) = server.FID.c_str();
  jobs::AddTextElement(Element, kServerName, c.ServerName);
  jobs::AddTextElement(Element, kAuthenticationMode, std::to_string(c.AuthenticationMode));
  jobs::AddTextElement(Element, kLoginName, c.LoginName);
  // A password not marked to be remembered is written empty.
  jobs::AddTextElement(Element, kPassword, c.RememberPassword ? ProtectPassword(c.Password) : std::string());
  jobs::AddTextElement(Element, kRememberPassword, jobs::BoolText(c.RememberPassword));
  jobs::AddTextElement(Element, kAlias, c.Alias);
  jobs::AddTextElement(Element, kNetworkProtocol, std::to_string(c.NetworkProtocol));
  jobs::AddTextElement(Element, kNetworkPacketSize, std::to_string(c.NetworkPacketSize));
  jobs::AddTextElement(Element, kConnectionTimeOut, std::to_string(c.ConnectionTimeOut));
  jobs::AddTextElement(Element, kExecutionTimeOut, std::to_string(c.ExecutionTimeOut));
  // Older consoles read only "Encryption"; it stays true for every mode that encrypts the session.
  jobs::AddTextElement(Element, kEncryption, jobs::BoolText(c.EncryptConnection != jobs::EncryptMode::Optional));
  jobs::AddTextElement(Element, kEncryptConnection, std::string(jobs::EncryptModeText(c.EncryptConnection)));
  jobs::AddTextElement(Element, kTrustServerCertificate, jobs::BoolText(c.TrustServerCertificate));
  jobs::AddTextElement(Element, kCertificateFingerprint, c.CertificateFingerprint);
}

// The connection record of an element; *PasswordReadable false when the stored password
// could not be read either way.
jobs::TConnectionProperties ReadConnection(pugi::xml_node Element, bool* PasswordReadable) {
  // Elements missing from the file read as empty text or 0.
  jobs::TConnectionProperties c;
  c.ServerName = ChildText(Element, kServerName);
  c.AuthenticationMode = ChildInt(Element, kAuthenticationMode);
  c.LoginName = ChildText(Element, kLoginName);
  const std::optional<std::string> password = ReadPassword(ChildText(Element, kPassword));
  *PasswordReadable = password.has_value();
  c.Password = password.value_or(std::string());
  c.RememberPassword = ChildBool(Element, kRememberPassword);
  c.Alias = ChildText(Element, kAlias);
  c.NetworkProtocol = ChildInt(Element, kNetworkProtocol);
  c.NetworkPacketSize = ChildInt(Element, kNetworkPacketSize);
  c.ConnectionTimeOut = ChildInt(Element, kConnectionTimeOut);
  c.ExecutionTimeOut = ChildInt(Element, kExecutionTimeOut);
  // A server of a file written before "EncryptConnection" existed gets the default, Mandatory.
  c.EncryptConnection = jobs::ParseEncryptMode(ChildText(Element, kEncryptConnection)).value_or(jobs::EncryptMode::Mandatory);
  c.TrustServerCertificate = ChildBool(Element, kTrustServerCertificate);
  c.CertificateFingerprint = ChildText(Element, kCertificateFingerprint);
  return c;
}

// IDs are compared as the server list finds them: trimmed, in upper case.
std::string NormalID(const std::string& ID) {
  // Only spaces are trimmed, and an all-space ID becomes "": " ab " gives "AB".
  const size_t first = ID.find_first_not_of(' ');
  const size_t last = ID.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : platform::UpperText(ID.substr(first, last - first + 1));
}

// Adds the node of one element under Parent (nullptr: the top level).
TTreeNode* AddServerNode(const TServerListSink& Sink, TServerTree& Tree, TTreeNode* Parent, pugi::xml_node Element,
                         std::set<std::string>& UsedIDs) {
  const std::string name = Element.attribute(kNameAttribute).as_string();
  // A group element becomes a bare node with no server behind it.
  if (std::string(Element.attribute(kTypeAttribute).as_string()) == kGroupType) {
    return Tree.Add(Parent, name, kImageGroup);
  }
  std::string id = Element.attribute(kIDAttribute).as_string();
  // Collisions are checked on the normalized form, so " abc" and "ABC" clash, and the later one
  // gets a fresh GUID.
  if (id.empty() || !UsedIDs.insert(NormalID(id)).second) {
    id = jobs::CreateGUIDString();  // a missing or repeated ID would make two servers one
    UsedIDs.insert(NormalID(id));
  }
  jobs::TServerInfo* server = Sink.AddServer(id);
  bool passwordReadable = true;
  server->SetConnectionProperties(ReadConnection(Element, &passwordReadable));
  TTreeNode* node = Tree.Add(Parent, name, jobs::kPictureServer);
  node->BindServer(*server, Sink.CallOnUiThread);
  // Every loaded server starts unknown, and the login check below decides what follows.
  server->SetState(jobs::ssUnknown);
  const jobs::TConnectionProperties& c = server->ConnectionProperties();
  // The login is at hand for any mode other than 1, and for mode 1 only with a remembered password
  // that could be read; otherwise the server waits for a password.
  const bool loginAtHand = c.AuthenticationMode != 1 || (c.RememberPassword && passwordReadable);
  if (loginAtHand) {
    // The refresh is started only when the sink provides StartRefresh.
    if (Sink.StartRefresh) Sink.StartRefresh(*server);
  } else {
    server->SetState(jobs::ssPasswordRequired);
  }
  return node;
}

std::string KeepAside(const std::string& FileName) {
  std::string target = FileName + std::string(msg::kUnreadableSuffix);
  // The first free name wins: the suffix alone, then "-2", "-3" and so on.
  for (int n = 2; std::filesystem::exists(target); ++n) {
    target = FileName + std::string(msg::kUnreadableSuffix) + "-" + std::to_string(n);
  }
  std::error_code error;
  std::filesystem::rename(FileName, target, error);
  // A failed rename gives "", so the caller reports nothing as kept aside.
  return error ? std::string() : target;
}

void ExpandAll(TTreeNode* Node) {
  Node->SetExpanded(true);
  for (int i = 0; i < Node->Count(); ++i) ExpandAll(Node->Item(i));
}

}  // namespace

std::string SaveServerTree(const TServerTree& Tree, bool GroupsOnly) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  // The declared encoding matches the UTF-16 LE output with BOM written below.
  declaration.append_attribute("encoding") = "UTF-16";
  pugi::xml_node root = document.append_child(kServerListRoot);
  for (const TTreeNode* node : Tree.DepthFirst()) {
    const TNodeKind kind = GetNodeKind(node);
    const bool isServer = kind == nkServer && node->Server();
    // Groups are always written. Servers are written only for a full save and only when the node
    // has a server; other node kinds are skipped.
    if (kind != nkGroup && (GroupsOnly || !isServer)) continue;
    pugi::xml_node element = root.append_child(kServerElement);
    element.append_attribute(kNameAttribute) = node->Text().c_str();
    // The level, with depth-first order, is all the loader has to rebuild the nesting.
    element.append_attribute(kLevelAttribute) = node->Level();
    if (kind == nkGroup) {
      element.append_attribute(kTypeAttribute) = kGroupType;
    } else {
      WriteServer(element, *node);
    }
  }
  std::ostringstream out;
  document.save(out, "  ", pugi::format_indent | pugi::format_write_bom, pugi::encoding_utf16_le);
  return out.str();
}

void LoadServerTree(const TServerListSink& Sink, TServerTree& Tree, const std::string& Bytes) {
  // The guard's destructor pairs EndUpdate with BeginUpdate even when parsing throws.
  Tree.BeginUpdate();
  struct EndUpdate {
    TServerTree& Tree;
    ~EndUpdate() { Tree.EndUpdate(); }
  } endUpdate{Tree};
  // The tree is cleared before parsing, so a parse error leaves it empty for the caller to refill.
  Tree.Clear();
  pugi::xml_document document;
  jobs::LoadXmlDocument(Bytes, document);
  std::set<std::string> usedIDs;
  TTreeNode* current = nullptr;
  for (pugi::xml_node element : document.child(kServerListRoot).children(kServerElement)) {
    // Missing or negative levels count as 0.
    const int level = std::max(0, element.attribute(kLevelAttribute).as_int(0));
    TTreeNode* parent = nullptr;
    // The first element has no predecessor and always goes to the top, whatever its level.
    if (current) {
      const int depth = current->Level();
      // For a tree whose top level is 0, levels 0,1,1,0,2 give: A at the top; B a child of A; C a
      // sibling of B; D climbs from C to A and goes beside A; E, two levels below D, is skipped.
      if (level == depth) {
        parent = current->Parent();
      } else if (level == depth + 1) {
        parent = current;
      } else if (level < depth) {
        TTreeNode* ancestor = current;
        while (ancestor->Level() > level) ancestor = ancestor->Parent();
        parent = ancestor->Parent();
      } else {
        // current stays on the previous node, so the elements that follow are placed relative to
        // it.
        continue;  // two or more levels deeper: no parent to hang it on
      }
    }
    current = AddServerNode(Sink, Tree, parent, element, usedIDs);
  }
  // The tree is expanded only when it has more than one node.
  if (Tree.DepthFirst().size() > 1) ExpandAll(Tree.First());
}

void SaveServerTreeToFile(const TServerTree& Tree, const std::string& FileName) {
  std::string error;
  const std::string folder = platform::FolderOf(FileName);
  // A failure to create the folder (mode 0700) throws before anything is written.
  if (!platform::MakeDirs(folder, 0700, &error)) throw platform::FileError(error);
  platform::WriteFileAtomically(FileName, SaveServerTree(Tree, false), 0600);
}

void AddDefaultGroup(TServerTree& Tree) { Tree.Add(nullptr, std::string(msg::kDefaultGroupName), kImageGroup); }

// Three outcomes. A read returning nothing without an error counts as a missing file and gives the
// default group. A read error, or an EDocumentError while parsing, records the problem, renames
// the file aside and gives the default group. Any other exception from LoadServerTree passes to
// the caller.
TLoadOutcome LoadServerTreeFromFile(const TServerListSink& Sink, TServerTree& Tree, const std::string& FileName) {
  TLoadOutcome outcome;
  std::optional<std::string> bytes;
  try {
    bytes = platform::ReadWholeFile(FileName);
  } catch (const std::exception& e) {
    outcome.Problem = e.what();
  }
  if (!bytes && outcome.Problem.empty()) {
    Tree.Clear();
    AddDefaultGroup(Tree);
    outcome.Missing = true;
    return outcome;
  }
  if (bytes) {
    try {
      LoadServerTree(Sink, Tree, *bytes);
      return outcome;
    } catch (const jobs::EDocumentError& e) {
      outcome.Problem = e.what();
    }
  }
  // Renaming moves the unreadable content out of the way before a later save writes FileName
  // again.
  outcome.KeptAs = KeepAside(FileName);
  Tree.Clear();
  AddDefaultGroup(Tree);
  return outcome;
}

}  // namespace console
