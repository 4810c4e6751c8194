#pragma once
// The combo boxes that offer the tree's servers and groups, without a window: the items
// are plain records that gui/ copies into its extended combo boxes. A combo item's path is
// built like a node's path (ServerTree.h), from the item's indent: its ancestors are the
// nearest earlier items with a smaller indent, up to an item with indent below 1.
//
// REQUIRES: the UI thread (the servers' states are read as the UI thread sees them).
#include <string>
#include <vector>

#include "console/core/ServerTree.h"

namespace console {

struct TComboItem {
  std::string Caption;
  int Image = 0;
  int Indent = 0;
  jobs::TServerInfo* Server = nullptr;  // a server combo's item data
};
using TComboItems = std::vector<TComboItem>;

std::string GetComboItemPath(const TComboItems& Items, int Index);
// The last item whose path and caption equal the node's; 0 when none or no node.
int FindComboItemOfNode(const TComboItems& Items, const TTreeNode* Node);
// The last node whose path equals item Index's; nullptr when none or no items.
TTreeNode* FindNodeOfComboItem(const TServerTree& Tree, const TComboItems& Items, int Index);
// The last node of Tree on Node's level with Node's text and path; nullptr when none.
TTreeNode* FindMatchingNode(const TServerTree& Tree, const TTreeNode* Node);

// Every ready server (connected as sysadmin, agent installed), in list order, by display
// name; *Selected is the index of the server whose ID equals ID exactly (-1 when none).
TComboItems FillServerCombo(const std::vector<jobs::TServerInfo*>& Servers, const std::string& ID, int* Selected);
// One item per "Server" element of a server list document: its Name, picture 1 and the
// indent Level x 2 - 1. Throws jobs::EDocumentError when the bytes are not XML.
TComboItems FillGroupCombo(const std::string& Document);

}  // namespace console
