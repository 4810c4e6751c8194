#pragma once
// One line of a wizard's summary page: a bold bulleted heading, or a value line (may be
// empty). The wizards' summaries are lists of these, drawn by the summary page.
#include <string>

namespace console {

struct TSummaryLine {
  std::string Text;
  bool Heading = false;
};

}  // namespace console
