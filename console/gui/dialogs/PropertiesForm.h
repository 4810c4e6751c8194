#pragma once
// The properties window: read-only rows of the server ("SQL Server") and of a database
// ("Database"), found by their names inside each category. Non-modal, stays on top, Esc
// closes it. REQUIRES: the UI thread.
#include <QDialog>

class QTreeWidget;
class QTreeWidgetItem;

namespace console::gui {

inline const QString kServerCategory = QStringLiteral("SQL Server");
inline const QString kDatabaseCategory = QStringLiteral("Database");

class TPropertiesForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPropertiesForm(QWidget* Parent = nullptr);
  void SetValue(const QString& Category, const QString& Row, const QString& Value);
  QString Value(const QString& Category, const QString& Row) const;
  void SetCategoryVisible(const QString& Category, bool Visible);
  bool CategoryVisible(const QString& Category) const;
  QString Caption(const QString& Category, const QString& Row) const;

 private:
  QTreeWidgetItem* CategoryItem(const QString& Category) const;
  QTreeWidgetItem* RowItem(const QString& Category, const QString& Row) const;
  QTreeWidget* FView;
};

TPropertiesForm& PropertiesForm();

}  // namespace console::gui
