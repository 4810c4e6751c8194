#pragma once
// Every widget a form makes carries an object name, so tests and the help find it.
#include <QComboBox>
#include <QString>
#include <QStringList>

namespace console::gui {

// Names `Widget` and hands it back. REQUIRES: Name is Latin-1.
template <typename W>
W* Named(W* Widget, const char* Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

// A named combo box holding `Items`; the caller (or a layout) takes ownership.
inline QComboBox* MakeCombo(const char* Name, const QStringList& Items) {
  auto* combo = Named(new QComboBox(), Name);
  combo->addItems(Items);
  return combo;
}

}  // namespace console::gui
