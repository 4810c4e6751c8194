#include "console/core/NodeControl.h"

#include <pugixml.hpp>

#include "console/core/ServerListFile.h"
#include "jobs/model/XmlDocument.h"

namespace console {

std::string GetComboItemPath(const TComboItems& Items, int Index) {
  if (Index < 0 || Index >= static_cast<int>(Items.size())) return {};
  std::string path = Items[static_cast<size_t>(Index)].Caption;
  int indent = Items[static_cast<size_t>(Index)].Indent;
  for (int i = Index - 1; i >= 0 && indent >= 1; --i) {
    const TComboItem& item = Items[static_cast<size_t>(i)];
    if (item.Indent < indent) {
      path += "*" + item.Caption;
      indent = item.Indent;
    }
  }
  return path;
}

int FindComboItemOfNode(const TComboItems& Items, const TTreeNode* Node) {
  if (!Node) return 0;
  const std::string path = GetNodePath(Node);
  for (int i = static_cast<int>(Items.size()) - 1; i >= 0; --i) {
    if (Items[static_cast<size_t>(i)].Caption == Node->Text() && GetComboItemPath(Items, i) == path) return i;
  }
  return 0;
}

TTreeNode* FindNodeOfComboItem(const TServerTree& Tree, const TComboItems& Items, int Index) {
  if (Items.empty()) return nullptr;
  const std::string path = GetComboItemPath(Items, Index);
  TTreeNode* found = nullptr;
  for (TTreeNode* node : Tree.DepthFirst()) {
    if (GetNodePath(node) == path) found = node;
  }
  return found;
}

TTreeNode* FindMatchingNode(const TServerTree& Tree, const TTreeNode* Node) {
  if (!Node) return nullptr;
  const std::string path = GetNodePath(Node);
  TTreeNode* found = nullptr;
  for (TTreeNode* node : Tree.DepthFirst()) {
    if (node->Level() == Node->Level() && node->Text() == Node->Text() && GetNodePath(node) == path) found = node;
  }
  return found;
}

TComboItems FillServerCombo(const std::vector<jobs::TServerInfo*>& Servers, const std::string& ID, int* Selected) {
  TComboItems items;
  *Selected = -1;
  for (jobs::TServerInfo* server : Servers) {
    if (!server || !server->IsReady()) continue;
    if (server->FID == ID) *Selected = static_cast<int>(items.size());
    items.push_back({server->GetDisplayName(), 1, 0, server});
  }
  return items;
}

TComboItems FillGroupCombo(const std::string& Document) {
  pugi::xml_document document;
  jobs::LoadXmlDocument(Document, document);
  TComboItems items;
  for (pugi::xml_node element : document.child(kServerListRoot).children(kServerElement)) {
    const int level = element.attribute(kLevelAttribute).as_int(0);
    items.push_back({element.attribute(kNameAttribute).as_string(), 1, level * 2 - 1, nullptr});
  }
  return items;
}

}  // namespace console
