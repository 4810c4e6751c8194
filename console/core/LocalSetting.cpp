/*
 * Builds the per-user settings paths and reads and writes the XML file that holds the
 * welcome-window flag. Reading is lenient: a missing file, a missing element, an unparsable
 * document or an unreadable value all yield true. Writing always builds a fresh document rather
 * than editing the old one. It saves the document as indented UTF-16 LE with a byte-order mark,
 * creates the folder, then replaces the file in one step.
 */
#include "console/core/LocalSetting.h"

#include <pugixml.hpp>

#include <sstream>

#include "console/core/Messages.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/model/XmlDocument.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace console {
namespace {

constexpr const char* kLocalSetting = "LocalSetting";
constexpr const char* kGettingStartedWindow = "GettingStartedWindow";
constexpr int kUserSettingsFolder = 26;

// The first child element named Name, compared without regard to case.
pugi::xml_node ChildNoCase(pugi::xml_node Parent, const std::string& Name) {
  for (pugi::xml_node child : Parent.children()) {
    if (child.type() != pugi::node_element) continue;
    if (platform::SameText(child.name(), Name)) return child;
  }
  return {};
}

}  // namespace

std::string SettingsFolder() {
  return jobs::AddTrailingBackslash(jobs::GetSpecialFolderPath(kUserSettingsFolder)) + std::string(msg::kSettingsSubFolder);
}
// Both files sit directly in the settings folder, joined with "/".
std::string ServerListFilePath() { return SettingsFolder() + "/" + std::string(msg::kServerListFileName); }
std::string LocalSettingFilePath() { return SettingsFolder() + "/" + std::string(msg::kLocalSettingFileName); }

bool ReadGettingStartedFlag(const std::string& FileName) {
  try {
    const std::optional<std::string> bytes = platform::ReadWholeFile(FileName);
    if (!bytes) return true;
    pugi::xml_document document;
    jobs::LoadXmlDocument(*bytes, document);
    // The flag sits under two nested elements of the same name, document > LocalSetting >
    // LocalSetting.
    pugi::xml_node inner = ChildNoCase(ChildNoCase(document, kLocalSetting), kLocalSetting);
    pugi::xml_node flag = ChildNoCase(inner, kGettingStartedWindow);
    if (!flag) return true;
    bool valid = false;
    // ReadBool reports through valid whether the text was recognised; an unrecognised text counts
    // as true, like a missing flag.
    const bool value = jobs::ReadBool(flag.text().as_string(), &valid);
    return valid ? value : true;
  } catch (const std::exception&) {
    return true;  // an unreadable file shows the welcome window, as a missing one does
  }
}

void WriteGettingStartedFlag(const std::string& FileName, bool Show) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-16";
  // Mirrors the nesting that ReadGettingStartedFlag expects.
  pugi::xml_node inner = document.append_child(kLocalSetting).append_child(kLocalSetting);
  jobs::AddTextElement(inner, kGettingStartedWindow, jobs::BoolText(Show));
  std::ostringstream out;
  document.save(out, "  ", pugi::format_indent | pugi::format_write_bom, pugi::encoding_utf16_le);
  std::string error;
  // Folders get owner-only access (0700) and the file owner-only read and write (0600); a folder
  // failure throws before anything is written.
  if (!platform::MakeDirs(platform::FolderOf(FileName), 0700, &error)) throw platform::FileError(error);
  platform::WriteFileAtomically(FileName, out.str(), 0600);
}

}  // namespace console
