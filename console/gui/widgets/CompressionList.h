#pragma once
// The compression choices as a list box shows them (console/core/CompressionChoices.h).
#include <QString>
#include <QStringList>

#include "console/core/CompressionChoices.h"

namespace console {

inline QStringList CompressionChoiceItems() {
  QStringList items;
  for (const TCompressionChoice& choice : CompressionChoices())
    items << QString::fromUtf8(choice.Name.data(), static_cast<qsizetype>(choice.Name.size()));
  return items;
}

}  // namespace console
