/*
 * One information window with a fixed 419 by 326 layout: a white band with icon and bold title,
 * then the message label, a read-only text memo and an OK button. Fill sets all parts and places
 * the memo, and ShowInfo fills the shared window and runs it modally.
 */
#include "console/gui/dialogs/InfoForm.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "console/gui/widgets/ImageLists.h"

namespace console::gui {

TInfoForm::TInfoForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("InfoForm"));
  setWindowTitle(QStringLiteral("Server Problem with ..."));
  // Every child is placed in absolute pixels inside this size. OK, for example, sits at x
  // 419-8-80=331, y 326-8-26=292.
  setFixedSize(419, 326);
  auto* band = new QWidget(this);
  band->setGeometry(0, 0, 419, 55);
  band->setStyleSheet(QStringLiteral("background: white;"));
  InfoIcon = new QLabel(band);
  InfoIcon->setObjectName(QStringLiteral("InfoIcon"));
  InfoIcon->setGeometry(10, 10, 32, 32);
  TitleLabel = new QLabel(band);
  TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
  TitleLabel->setGeometry(52, 18, 360, 18);
  QFont bold = TitleLabel->font();
  bold.setBold(true);
  TitleLabel->setFont(bold);
  InfoLabel = new QLabel(this);
  InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
  InfoLabel->setGeometry(8, 64, 403, 26);
  InfoLabel->setWordWrap(true);
  MessageEdit = new QPlainTextEdit(this);
  MessageEdit->setObjectName(QStringLiteral("MessageEdit"));
  MessageEdit->setReadOnly(true);
  auto* ok = new QPushButton(QStringLiteral("&OK"), this);
  ok->setObjectName(QStringLiteral("btnClose"));
  ok->setGeometry(419 - 8 - 80, 326 - 8 - 26, 80, 26);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TInfoForm::Fill(const QString& Caption, const QString& Title, const QString& Message, const QString& Text,
                     int ImageIndex) {
  setWindowTitle(Caption);
  InfoIcon->clear();
  InfoIcon->setPixmap(CommonResources().cxImageListInfo32.Image(ImageIndex));
  // Both memo positions end at y 274, above the OK button at 292. Without Message the memo takes
  // the label's place at 64.
  if (Message.isEmpty()) {
    MessageEdit->setGeometry(8, 64, 403, 210);
  } else {
    MessageEdit->setGeometry(8, 94, 403, 180);
  }
  InfoLabel->setText(Message);
  TitleLabel->setText(Title);
  MessageEdit->clear();
  QString text = Text;
  // CRLF becomes LF, then one final LF is cut. For example, "a\r\nb\r\n" becomes "a\nb".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (text.endsWith('\n')) text.chop(1);
  MessageEdit->setPlainText(text);
}

TInfoForm& InfoForm() {
  // The window has no parent. If it is deleted, the QPointer goes null and the next call makes a
  // new one.
  static QPointer<TInfoForm> form;
  if (!form) form = new TInfoForm();
  return *form;
}

void ShowInfo(const QString& Caption, const QString& Title, const QString& Message, const QString& Text, int ImageIndex) {
  TInfoForm& form = InfoForm();
  form.Fill(Caption, Title, Message, Text, ImageIndex);
  form.exec();
}

}  // namespace console::gui
