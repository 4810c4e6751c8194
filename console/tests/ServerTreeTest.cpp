// Node kinds, paths and combo boxes of the server tree, and a server's binding to its node.
#include <gtest/gtest.h>

#include <memory>

#include "console/core/NodeControl.h"
#include "console/core/ServerListFile.h"
#include "console/core/ServerTree.h"

namespace console {
namespace {

// The kind follows only the image index: 0 is a group; 1, 6, 12 and 22 are servers; 7 and 11 are
// databases; 255 is a server item; 1000 is other. A null node is nkNone.
TEST(ServerTreeTest, TheKindOfANodeFollowsItsImage) {
  TServerTree tree;
  const struct {
    int Image;
    TNodeKind Kind;
  } cases[] = {{0, nkGroup}, {1, nkServer}, {6, nkServer}, {12, nkServer}, {17 + 5, nkServer}, {7, nkDatabase},
               {11, nkDatabase}, {255, nkServerItem}, {1000, nkOther}};
  for (const auto& c : cases) EXPECT_EQ(GetNodeKind(tree.Add(nullptr, "n", c.Image)), c.Kind) << c.Image;
  EXPECT_EQ(GetNodeKind(nullptr), nkNone);
}

// The path joins node texts from the node up to the root with '*'. GetGroupNode returns the
// nearest group at or above the node. GetServerOfNode also finds the server from a database below
// it.
TEST(ServerTreeTest, PathsGroupsAndServersOfNodes) {
  TServerTree tree;
  TTreeNode* root = tree.Add(nullptr, "R", kImageGroup);
  TTreeNode* group = tree.Add(root, "G", kImageGroup);
  auto server = std::make_unique<jobs::TServerInfo>();
  TTreeNode* serverNode = tree.Add(group, "S", jobs::kPictureServer);
  serverNode->BindServer(*server, {});
  TTreeNode* database = tree.Add(serverNode, "D", 7);
  EXPECT_EQ(GetNodePath(serverNode), "S*G*R");
  EXPECT_EQ(GetGroupNode(database), group);
  EXPECT_EQ(GetGroupNode(serverNode), group);
  EXPECT_EQ(GetGroupNode(group), group);
  EXPECT_EQ(GetServerOfNode(database), server.get());
  EXPECT_EQ(GetServerOfNode(group), nullptr);

  // The binding works both ways: a state change redraws the node's image, and deleting the node
  // clears the server's link to it.
  server->SetState(jobs::ssError);  // the server reaches its node through the binding
  EXPECT_EQ(serverNode->ImageIndex(), jobs::kPictureProblem);
  tree.Delete(serverNode);
  EXPECT_EQ(server->Node(), nullptr);
}

// The combo is built from a groups-only save of the tree, giving R, A, X and Other in depth-first
// order. Items are matched to nodes by their '*'-joined path, so FindMatchingNode finds nothing
// for a node whose path is absent from the other tree.
TEST(ServerTreeTest, ComboItemsFindTheirNodesByPath) {
  TServerTree tree;
  TTreeNode* root = tree.Add(nullptr, "R", kImageGroup);
  TTreeNode* a = tree.Add(root, "A", kImageGroup);
  tree.Add(a, "X", kImageGroup);
  TTreeNode* other = tree.Add(nullptr, "Other", kImageGroup);
  const TComboItems items = FillGroupCombo(SaveServerTree(tree, true));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Indent, -1);
  EXPECT_EQ(items[2].Indent, 3);
  EXPECT_EQ(GetComboItemPath(items, 2), "X*A*R");
  EXPECT_EQ(FindComboItemOfNode(items, a), 1);
  EXPECT_EQ(FindNodeOfComboItem(tree, items, 3), other);

  TServerTree second;
  TTreeNode* lone = second.Add(nullptr, "Lone", kImageGroup);
  EXPECT_EQ(FindComboItemOfNode(items, lone), 0);  // no item: the first, never -1
  EXPECT_EQ(FindMatchingNode(tree, lone), nullptr);
  EXPECT_EQ(FindMatchingNode(second, other), nullptr);
  EXPECT_EQ(FindNodeOfComboItem(tree, {}, 0), nullptr);
}

// Only servers that are connected and have the service installed are offered. Server 1 is not
// installed and server 2 is ssNotSysAdmin, which leaves 3 and 4, captioned by server name. The
// selected index points at ID "4" among the offered items, which is 1.
TEST(ServerTreeTest, TheServerComboOffersOnlyReadyServers) {
  std::vector<std::unique_ptr<jobs::TServerInfo>> owned;
  auto add = [&](const std::string& ID, jobs::TServerState State, bool Installed) {
    owned.push_back(std::make_unique<jobs::TServerInfo>());
    owned.back()->FID = ID;
    jobs::TConnectionProperties c;
    c.ServerName = "SRV" + ID;
    owned.back()->SetConnectionProperties(c);
    owned.back()->SetState(State);
    owned.back()->FServiceProperties.Installed = Installed;
    return owned.back().get();
  };
  std::vector<jobs::TServerInfo*> servers{add("1", jobs::ssConnected, false), add("2", jobs::ssNotSysAdmin, true),
                                          add("3", jobs::ssConnected, true), add("4", jobs::ssConnected, true)};
  int selected = -2;
  const TComboItems items = FillServerCombo(servers, "4", &selected);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Caption, "SRV3");
  EXPECT_EQ(items[1].Server, servers[3]);
  EXPECT_EQ(selected, 1);
}

// Only a group can be a drop target. It must not be the dragged node itself, its present parent,
// or anything inside its subtree. Databases cannot be dragged, and null on either side is refused.
TEST(ServerTreeTest, GroupsAndServersDropOnlyOnOtherGroupsAndNeverIntoTheirOwnSubtree) {
  TServerTree tree;
  TTreeNode* top = tree.Add(nullptr, "Top", kImageGroup);
  TTreeNode* inner = tree.Add(top, "Inner", kImageGroup);
  TTreeNode* deep = tree.Add(inner, "Deep", kImageGroup);
  TTreeNode* other = tree.Add(nullptr, "Other", kImageGroup);
  TTreeNode* server = tree.Add(inner, "S", jobs::kPictureServer);
  TTreeNode* database = tree.Add(server, "D", kImageFirstDatabase);
  const struct {
    TTreeNode* Dragged;
    TTreeNode* Target;
    bool Accepted;
  } cases[] = {
      {server, other, true},      {server, top, true},       {server, inner, false},  // its own group
      {server, server, false},    {server, database, false}, {server, nullptr, false},
      {inner, other, true},       {inner, top, false},       {inner, deep, false},  // its parent; its subtree
      {top, deep, false},         {top, top, false},         {database, other, false},
      {nullptr, other, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AcceptsDrop(c.Dragged, c.Target), c.Accepted)
        << (c.Dragged ? c.Dragged->Text() : "-") << " on " << (c.Target ? c.Target->Text() : "-");

  // A refused drop leaves the tree unchanged. An accepted drop moves the whole subtree. A dropped
  // group becomes the target's first child, ahead of servers already there.
  EXPECT_FALSE(DropOnGroup(top, deep));
  EXPECT_EQ(deep->Parent(), inner);
  EXPECT_TRUE(DropOnGroup(server, other));
  EXPECT_EQ(server->Parent(), other);
  EXPECT_EQ(database->Parent(), server);  // the subtree goes along
  tree.Add(top, "Later", kImageGroup);
  EXPECT_TRUE(DropOnGroup(inner, other));
  EXPECT_EQ(other->Item(0), inner);  // the first child, before the server dropped earlier
  EXPECT_EQ(other->Item(1), server);
}

// Names compare without letter case but with spaces exact. Only group nodes count. A null parent
// searches the top level only, so "Production", which sits under "Servers", is not found there.
TEST(ServerTreeTest, GroupNamesAreComparedWithoutLetterCaseAtEveryLevel) {
  TServerTree tree;
  TTreeNode* top = tree.Add(nullptr, "Servers", kImageGroup);
  tree.Add(top, "Production", kImageGroup);
  tree.Add(top, "Reporting", jobs::kPictureServer);  // a server of that name is no group
  EXPECT_TRUE(HasGroupNamed(tree, top, "production"));
  EXPECT_TRUE(HasGroupNamed(tree, top, "PRODUCTION"));
  EXPECT_FALSE(HasGroupNamed(tree, top, "Reporting"));
  EXPECT_FALSE(HasGroupNamed(tree, top, "Production "));
  EXPECT_TRUE(HasGroupNamed(tree, nullptr, "SERVERS"));
  EXPECT_FALSE(HasGroupNamed(tree, nullptr, "Production"));
}

}  // namespace
}  // namespace console
