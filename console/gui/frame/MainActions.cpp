/*
 * Builds the main window's commands from the kActions table. Each row becomes a QAction owned by
 * the window and stored in FActions under its object name. The menu bar, the "Standard" toolbar
 * and the pop-up menus are then filled by looking those names up again. ActionRules turns a
 * TActionContext into an enabled flag per action name, and Update applies that map. Actions
 * without a rule keep whatever state they were given, either at construction or through
 * SetEnabled.
 */
#include "console/gui/frame/MainActions.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QToolBar>

#include "console/gui/widgets/ImageLists.h"

namespace console::gui {
namespace {

// One table row per command. Name becomes the object name and the FActions key, Hint serves as
// both tool tip and status tip, an empty Key means no shortcut, Picture indexes ImageListMenu, and
// Tag is stored as the action's data.
struct TActionSpec {
  const char* Name;
  const char* Caption;
  const char* Hint;
  const char* Key;
  int Picture;  // -1: none
  int Tag;
};

// Rows are created in this order. If a name appeared twice, FActions would keep only the later
// action, although both would still be added to the window.
const TActionSpec kActions[] = {
    {"actAddGroup", "Add &Group", "Add Group", "", 0, 0},
    {"actAddServer", "Add &Server", "Add Server", "", 1, 0},
    {"actRefresh", "Re&fresh", "Refresh", "F5", 6, 0},
    {"actFileExit", "E&xit", "Exit", "", -1, 0},
    {"actEdit", "&Edit", "Edit", "", -1, 0},
    {"actDelete", "&Delete", "Delete", "", -1, 0},
    {"actProperties", "&Properties", "Properties", "", -1, 0},
    {"actBackup", "&Backup", "Backup", "", 2, 0},
    {"actRestore", "&Restore", "Restore", "", 3, 0},
    {"actSchedule", "&Schedule Backup Jobs", "Schedule Backup Jobs", "", 4, 0},
    {"actInstall", "&Install or Upgrade Server Component", "Install or Upgrade Server Component", "", -1, 0},
    {"actToolsLogShipping", "&Transaction Log Shipping", "", "", 5, 0},
    {"actToolsReporting", "&Reporting", "Reporting", "", 8, 0},
    {"actToolsConvert", "&Convert Backups to MTF", "", "", 9, 0},
    {"actToolsOption", "&Options", "Option", "", -1, 0},
    {"actHelpContents", "&Contents", "Contents", "F1", 7, 0},
    {"actHelpHomePage", "&Home Page", "Home Page", "", -1, 0},
    {"actHelpSupport", "&Support", "Support", "", -1, 0},
    {"actHelpUpdate", "Check for &Updates ...", "Check for Updates", "", -1, 0},
    {"actHelpAbout", "&About", "About", "", -1, 0},
    {"actJobEdit", "&Edit", "Edit", "", -1, 2},
    {"actJobDelete", "&Delete", "Delete", "", -1, 2},
    {"actJobStart", "&Start", "Start", "", -1, 0},
    {"actJobStop", "S&top", "Stop", "", -1, 1},
    {"actInProgressStop", "S&top", "Stop", "", -1, 0},
    {"actHistoryRestore", "&Restore", "Restore", "", 3, 0},
    {"actHistoryProperties", "&Properties", "Properties", "", -1, 0},
};

// Items of a menu; an empty name is a separator.
void Fill(QMenu& Menu, const TMainActions& Actions, std::initializer_list<const char*> Names) {
  // Clearing first lets the same menu be filled again without duplicating its items.
  Menu.clear();
  for (const char* name : Names) {
    if (*name == '\0')
      Menu.addSeparator();
    else
      Menu.addAction(Actions.Action(QString::fromLatin1(name)));
  }
}

// The pop-up is parented to the window so that the window frees it, and it is named so that it can
// be found by object name.
QMenu* NewPopup(QMainWindow& Window, const char* Name) {
  auto* menu = new QMenu(&Window);
  menu->setObjectName(QString::fromLatin1(Name));
  return menu;
}

}  // namespace

// Holds a rule for only some actions; any action missing from the map is left alone by Update. Job
// Start and Stop fall back differently when no job row is current. With JobRunning empty, both are
// enabled as long as jobControl holds. With true, only Stop is enabled; with false, only Start.
std::map<QString, bool> ActionRules(const TActionContext& C) {
  const bool serverOrDatabase = C.NodeSelected && (C.Kind == nkServer || C.Kind == nkDatabase);
  const bool ready = C.ReadyCount > 0;
  // Job commands need the selected node's server to be connected and the SQL Server Agent tip to
  // be hidden.
  const bool jobControl = C.HasServer && C.ServerConnected && !C.AgentTipShowing;
  return {{"actEdit", C.HasServer || (C.NodeSelected && C.Kind == nkGroup)},
          {"actInstall", C.HasServer},
          {"actDelete", C.NodeSelected && (C.Kind == nkGroup || C.Kind == nkServer)},
          {"actRefresh", serverOrDatabase},
          {"actProperties", serverOrDatabase},
          {"actBackup", ready},
          {"actRestore", ready},
          {"actSchedule", ready},
          {"actToolsLogShipping", ready},
          {"actToolsReporting", ready},
          // A job starts only when it is not running and stops only while it runs.
          {"actJobStart", jobControl && !C.JobRunning.value_or(false)},
          {"actJobStop", jobControl && C.JobRunning.value_or(true)}};
}

// Every action is parented to Window, and so is freed with it. The menus and toolbar only
// reference actions that are already stored in FActions, so all actions must be created first.
TMainActions::TMainActions(QMainWindow& Window) {
  const TImageList& pictures = Resources().ImageListMenu;
  for (const TActionSpec& spec : kActions) {
    auto* action = new QAction(QString::fromLatin1(spec.Caption), &Window);
    action->setObjectName(QString::fromLatin1(spec.Name));
    action->setToolTip(QString::fromLatin1(spec.Hint));
    action->setStatusTip(QString::fromLatin1(spec.Hint));
    // The Tag (0, 1 or 2 in the table) travels as the action's data for whoever handles the
    // action.
    action->setData(spec.Tag);
    if (*spec.Key) action->setShortcut(QKeySequence(QString::fromLatin1(spec.Key)));
    if (spec.Picture >= 0) action->setIcon(pictures.Icon(spec.Picture));
    FActions[action->objectName()] = action;
    Window.addAction(action);  // shortcuts work wherever the focus is in the window
  }
  // These three start disabled and stay that way until the first Update or SetEnabled call turns
  // them on.
  for (const char* off : {"actEdit", "actDelete", "actProperties"}) Action(QString::fromLatin1(off))->setEnabled(false);

  QMenuBar* bar = Window.menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  // Adds a named top-level menu to the bar and fills it through Fill, so empty names become
  // separators here too.
  const auto subMenu = [&](const char* Name, const char* Caption, std::initializer_list<const char*> Items) {
    QMenu* menu = bar->addMenu(QString::fromLatin1(Caption));
    menu->setObjectName(QString::fromLatin1(Name));
    Fill(*menu, *this, Items);
  };
  subMenu("menuFile", "&File", {"actAddGroup", "actAddServer", "", "actRefresh", "", "actFileExit"});
  subMenu("menuEdit", "&Edit", {"actEdit", "actDelete", "", "actProperties"});
  subMenu("menuAction", "&Action", {"actBackup", "actRestore", "", "actSchedule", "", "actInstall"});
  subMenu("menuTools", "&Tools", {"actToolsLogShipping", "actToolsReporting", "", "actToolsConvert", "", "actToolsOption"});
  subMenu("menuHelp", "&Help",
          {"actHelpContents", "", "actHelpHomePage", "actHelpSupport", "", "actHelpUpdate", "", "actHelpAbout"});

  ToolBarStandard = Window.addToolBar(QStringLiteral("Standard"));
  ToolBarStandard->setObjectName(QStringLiteral("ToolBarStandard"));
  ToolBarStandard->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Uses the same convention as Fill: an empty name adds a separator.
  for (const char* name : {"actAddServer", "", "actBackup", "actRestore", "actSchedule", "", "actToolsLogShipping", "",
                           "actHelpContents"}) {
    if (*name == '\0')
      ToolBarStandard->addSeparator();
    else
      ToolBarStandard->addAction(Action(QString::fromLatin1(name)));
  }

  // These pop-ups are not attached to the menu bar; they share the same QAction objects, so
  // enabling an action affects every place it appears.
  PopupMenuGroup = NewPopup(Window, "PopupMenuGroup");
  Fill(*PopupMenuGroup, *this, {"actAddGroup", "actAddServer", "", "actEdit", "actDelete"});
  PopupMenuServer = NewPopup(Window, "PopupMenuServer");
  Fill(*PopupMenuServer, *this,
       {"actBackup", "actRestore", "actSchedule", "", "actToolsLogShipping", "", "actEdit", "actDelete", "",
        "actRefresh", "", "actInstall", "", "actToolsOption", "", "actProperties"});
  PopupMenuDatabase = NewPopup(Window, "PopupMenuDatabase");
  Fill(*PopupMenuDatabase, *this,
       {"actBackup", "actRestore", "actSchedule", "", "actToolsLogShipping", "", "actRefresh", "", "actProperties"});
  PopupMenuJob = NewPopup(Window, "PopupMenuJob");
  Fill(*PopupMenuJob, *this, {"actJobEdit", "actJobDelete", "", "actJobStart", "actJobStop"});
  PopupMenuInProgress = NewPopup(Window, "PopupMenuInProgress");
  Fill(*PopupMenuInProgress, *this, {"actInProgressStop"});
  PopupMenuHistory = NewPopup(Window, "PopupMenuHistory");
  Fill(*PopupMenuHistory, *this, {"actHistoryRestore", "", "actHistoryProperties"});
}

// Returns nullptr for a name that is not in the table.
QAction* TMainActions::Action(const QString& Name) const {
  const auto found = FActions.find(Name);
  return found == FActions.end() ? nullptr : found->second;
}

// Only names that have a rule are touched, and a rule name with no matching action is skipped.
void TMainActions::Update(const TActionContext& Context) {
  for (const auto& [name, enabled] : ActionRules(Context)) {
    if (QAction* action = Action(name)) action->setEnabled(enabled);
  }
}

// Sets one action directly, ignoring the rules; an unknown name does nothing.
void TMainActions::SetEnabled(const QString& Name, bool Enabled) {
  if (QAction* action = Action(Name)) action->setEnabled(Enabled);
}

}  // namespace console::gui
