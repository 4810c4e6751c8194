#pragma once
// The backup wizard's first page: the server and its templates. The page keeps the
// server combo (its items are the servers it was given) and the template list, which
// keeps its selected row (by ID) when it is filled again; Delete asks, then deletes the
// selected template through the agent and lists the templates again. Loading a template
// into the other pages is the wizard's. REQUIRES: the UI thread; the servers outlive the page.
#include <QWidget>
#include <string>
#include <vector>

#include "console/core/NodeControl.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTreeWidget;

namespace console::gui::backup {

class TTemplatePage : public QWidget {
  Q_OBJECT
 public:
  explicit TTemplatePage(QWidget* Parent = nullptr);

  // Items in the server combo, Selected chosen, without signals.
  void ShowServers(const TComboItems& Items, int Selected);
  jobs::TServerInfo* Server() const;  // null while none is chosen
  QString ServerCaption() const;

  // Lists the server's templates again.
  void RefreshTemplates();
  // The templates of a newly chosen server, "Use template" cleared.
  void ResetTemplates();
  bool UseTemplate() const;
  // The ID of the selected template row; "" when no row is selected.
  std::string SelectedTemplateID() const;

 signals:
  void ServerChanged();

 private:
  void TemplateCheckChanged();
  void DeleteTemplate();

  QComboBox* ComboBoxServer;
  QCheckBox* CheckBoxTemplate;
  QTreeWidget* GridViewTemplate;
  QPushButton* btnDeleteTemplate;
  std::vector<jobs::TServerInfo*> FServers;  // the server combo's items
};

}  // namespace console::gui::backup
