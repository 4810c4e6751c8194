/*
 * Helpers the wizard pages share. They convert text between std::string and QString, build a flat
 * single-selection list, and map check states between the job's TCheckState values and Qt's.
 * Combined works out a parent's state from its children, and SetState shows a state and keeps it
 * in kRoleState.
 */
#include "console/gui/wizards/backup/PageItems.h"

#include <QTreeWidget>

#include "console/gui/widgets/NamedWidgets.h"

namespace console::gui::backup {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string U(const QString& Text) { return Text.toStdString(); }

QTreeWidget* MakeList(const char* Name, const QStringList& Columns) {
  auto* list = Named(new QTreeWidget(), Name);
  list->setHeaderLabels(Columns);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

Qt::CheckState ToQt(int State) {
  // Any value other than csChecked or csMixed shows as unchecked.
  return State == csChecked ? Qt::Checked : (State == csMixed ? Qt::PartiallyChecked : Qt::Unchecked);
}
TCheckState FromQt(Qt::CheckState State) {
  return State == Qt::Checked ? csChecked : (State == Qt::PartiallyChecked ? csMixed : csUnchecked);
}

Qt::CheckState Combined(const QTreeWidgetItem* Parent) {
  int checked = 0;
  int unchecked = 0;
  for (int i = 0; i < Parent->childCount(); ++i) {
    const Qt::CheckState state = Parent->child(i)->checkState(0);
    checked += state == Qt::Checked ? 1 : 0;
    unchecked += state == Qt::Unchecked ? 1 : 0;
  }
  // The checked > 0 test sends a row with no children to Unchecked. With 3 children, 2 checked and
  // 1 unchecked, the result is PartiallyChecked.
  if (checked == Parent->childCount() && checked > 0) return Qt::Checked;
  return unchecked == Parent->childCount() ? Qt::Unchecked : Qt::PartiallyChecked;
}

void SetState(QTreeWidgetItem* Item, Qt::CheckState State) {
  Item->setCheckState(0, State);
  // Kept as an int so the row remembers the last state it was given.
  Item->setData(0, kRoleState, static_cast<int>(State));
}

}  // namespace console::gui::backup
