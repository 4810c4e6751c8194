/*
 * Builds a two-column tree of read-only properties. Each category is one bold top-level item, and
 * its rows show the caption in the first column and a value, set later, in the second. Every row
 * also carries its internal name under kNameRole, so callers find a row by category text and row
 * name rather than by caption. A lookup walks the top-level items, then that category's children,
 * and yields nothing for an unknown pair. PropertiesForm() hands out one shared window, created on
 * first use.
 */
#include "console/gui/dialogs/PropertiesForm.h"

#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>
#include <vector>

namespace console::gui {
namespace {

// The internal row name is kept on column 0 under this role, apart from the shown caption, so
// captions can change without breaking lookups by name.
constexpr int kNameRole = Qt::UserRole + 1;
using TRows = std::vector<std::pair<QString, QString>>;  // row name, caption

// Each pair is row name, then caption; the order here is the order in which the rows appear under
// the category.
const TRows kServerRows = {
    {"Name", "Name"},
    {"SQLServerVersion", "SQL Server Version"},
    {"TimeZone", "Time Zone"},
    {"Collation", "Collation"},
    {"Clustered", "Clustered"},
    {"PlatformInformation", "Platform Information"},
    {"SQLAgentState", "SQL Agent State"},
    {"ArkwellManagerVersion", "Arkwell Manager Version"},
    {"ServiceApplicationVersion", "Service Application Version"},
};
const TRows kDatabaseRows = {
    {"Name", "Name"},
    {"Status", "Status"},
    {"Type", "Type"},
    {"CreationDate", "Creation Date"},
    {"PrimaryFile", "Primary File"},
    {"Size", "Size"},
    {"LogSize", "Log Size"},
    {"Collation", "Collation"},
    {"LastFullBackup", "Last Full Backup"},
    {"LastDiffBackup", "Last Differential Backup"},
    {"LastLogBackup", "Last Transaction Log Backup"},
};

}  // namespace

TPropertiesForm::TPropertiesForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("PropertiesForm"));
  setWindowTitle(QStringLiteral("Properties"));
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  resize(358, 450);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  FView = new QTreeWidget(this);
  FView->setObjectName(QStringLiteral("PropertiesView"));
  FView->setColumnCount(2);
  FView->setHeaderHidden(true);
  // The captions' column is as wide as its longest caption, so none is cut.
  FView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  FView->setIndentation(12);
  FView->setUniformRowHeights(true);
  FView->setStyleSheet(QStringLiteral("QTreeView::item { height: 16px; }"));
  layout->addWidget(FView);
  // Server rows come first, then database rows. Every value column starts empty until SetValue
  // fills it.
  for (const auto& [category, rows] : {std::pair{kServerCategory, &kServerRows}, std::pair{kDatabaseCategory, &kDatabaseRows}}) {
    auto* top = new QTreeWidgetItem(FView, {category});
    QFont bold = top->font(0);
    bold.setBold(true);
    top->setFont(0, bold);
    for (const auto& [name, caption] : *rows) {
      auto* row = new QTreeWidgetItem(top, {caption, QString()});
      row->setData(0, kNameRole, name);
    }
    top->setExpanded(true);
  }
}

// Matches the shown text of a top-level item, so Category must equal one of the two category
// strings exactly. The first match wins; null when none matches.
QTreeWidgetItem* TPropertiesForm::CategoryItem(const QString& Category) const {
  for (int i = 0; i < FView->topLevelItemCount(); ++i) {
    if (FView->topLevelItem(i)->text(0) == Category) return FView->topLevelItem(i);
  }
  return nullptr;
}

QTreeWidgetItem* TPropertiesForm::RowItem(const QString& Category, const QString& Row) const {
  QTreeWidgetItem* top = CategoryItem(Category);
  // The top guard makes an unknown category end the loop at once and yield null.
  for (int i = 0; top && i < top->childCount(); ++i) {
    if (top->child(i)->data(0, kNameRole).toString() == Row) return top->child(i);
  }
  return nullptr;
}

void TPropertiesForm::SetValue(const QString& Category, const QString& Row, const QString& Value) {
  // An unknown category or row name is ignored without notice.
  if (QTreeWidgetItem* item = RowItem(Category, Row)) item->setText(1, Value);
}

QString TPropertiesForm::Value(const QString& Category, const QString& Row) const {
  const QTreeWidgetItem* item = RowItem(Category, Row);
  return item ? item->text(1) : QString();
}

QString TPropertiesForm::Caption(const QString& Category, const QString& Row) const {
  const QTreeWidgetItem* item = RowItem(Category, Row);
  return item ? item->text(0) : QString();
}

void TPropertiesForm::SetCategoryVisible(const QString& Category, bool Visible) {
  if (QTreeWidgetItem* item = CategoryItem(Category)) item->setHidden(!Visible);
}

// False both for a hidden category and for one that does not exist.
bool TPropertiesForm::CategoryVisible(const QString& Category) const {
  const QTreeWidgetItem* item = CategoryItem(Category);
  return item && !item->isHidden();
}

TPropertiesForm& PropertiesForm() {
  // The QPointer turns null if the window is destroyed, so the next call builds a fresh one. The
  // window is created without a parent.
  static QPointer<TPropertiesForm> form;
  if (!form) form = new TPropertiesForm();
  return *form;
}

}  // namespace console::gui
