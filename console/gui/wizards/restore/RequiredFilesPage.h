#pragma once
// The restore wizard's page of the files a restore point needs (history mode only): the
// chain the wizard worked out, each file checked through the agent and each to be left
// out by its box. The page keeps the files' set and their choice; the checks and the
// validation are the wizard's. REQUIRES: the UI thread.
#include <QWidget>

#include "console/gui/wizards/restore/RestoreGrid.h"

namespace console::gui::restore {

class TRequiredFilesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TRequiredFilesPage(QWidget* Parent = nullptr);

  TFileSet& Files() { return FFiles; }
  const TFileSet& Files() const { return FFiles; }
  void Clear();

 signals:
  // A file's box was ticked or cleared; its FSelected follows already.
  void ChoiceChanged();
  void PasswordRequested();

 private:
  TFileSet FFiles;
};

}  // namespace console::gui::restore
