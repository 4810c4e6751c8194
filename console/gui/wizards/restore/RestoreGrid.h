#pragma once
// What the pages of the restore wizard share: grids whose cells are addressed by column
// name, the information panel above a file grid, and dates as day numbers.
// REQUIRES: the UI thread.
#include <QDateTime>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <string>

#include "console/core/RestoreFileChecks.h"

class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace console::gui::restore {

QString Q(const std::string& Text);
QDateTime DayToDateTime(double Value);
double DateTimeToDay(const QDate& Date, const QTime& Time);
QString DateText(double Value);
QString TypeText(int Type);
std::string Upper(std::string Text);

extern const QStringList kFileColumns;
extern const QStringList kFileCaptions;
extern const QStringList kHiddenColumns;
constexpr int kMinFileNameWidth = 200;

int Column(const QTableWidget* Grid, const QString& Name);
QTableWidgetItem* Cell(QTableWidget* Grid, int Row, const QString& Name);
QTableWidget* NewGrid(const char* Name, QStringList Columns, QStringList Captions, QWidget* Parent);
QLabel* NewLabel(const char* Name, const QString& Text, QWidget* Parent);
template <typename Widget>
Widget* Named(Widget* W, const char* Name) {
  W->setObjectName(QString::fromLatin1(Name));
  return W;
}
QWidget* NewInfoPanel(const char* Name, const char* IconName, const char* LabelName, const char* LinkName,
                      QLabel*& Icon, QLabel*& Label, QLabel*& Link, QWidget* Parent);
QPixmap ValidationPicture(TValidationPicture Picture);

}  // namespace console::gui::restore
