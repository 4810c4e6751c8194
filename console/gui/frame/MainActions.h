#pragma once
// The main window's commands: one QAction per command (object name = the action's name,
// e.g. "actRefresh"), the main menu, the "Standard" toolbar and the five pop-up menus
// bound to them, and the rules that enable them from what the tree and the servers show.
// Launchers of windows this build does not have yet stay disabled whatever the rules say.
//
// REQUIRES: the UI thread.
#include <QAction>
#include <QMenu>
#include <QString>
#include <map>
#include <optional>

#include "console/core/ServerTree.h"

class QMainWindow;
class QToolBar;

namespace console::gui {

// What the enabling rules look at.
struct TActionContext {
  bool NodeSelected = false;
  TNodeKind Kind = nkNone;
  bool HasServer = false;        // a server belongs to the selected node
  bool ServerConnected = false;  // that server is connected
  int ReadyCount = 0;            // connected servers with the server components
  bool AgentTipShowing = false;  // the SQL Server Agent tip is showing
  // Whether SQL Server Agent runs the job of the Jobs view's current row; none without one.
  std::optional<bool> JobRunning;
};

// Enabled state of every action that has a rule, by action name.
std::map<QString, bool> ActionRules(const TActionContext& Context);

class TMainActions {
 public:
  // Creates the actions (owned by Window), its menu bar, toolbar and pop-up menus.
  explicit TMainActions(QMainWindow& Window);

  QAction* Action(const QString& Name) const;
  // Applies the rules.
  void Update(const TActionContext& Context);
  // Enables one action by a rule of its own (History's Restore); unbuilt launchers stay off.
  void SetEnabled(const QString& Name, bool Enabled);

  QMenu* PopupMenuGroup;
  QMenu* PopupMenuServer;
  QMenu* PopupMenuDatabase;
  QMenu* PopupMenuJob;
  QMenu* PopupMenuInProgress;
  QMenu* PopupMenuHistory;
  QToolBar* ToolBarStandard;

 private:
  std::map<QString, QAction*> FActions;
};

}  // namespace console::gui
