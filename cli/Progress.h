#pragma once
// The progress line of a running backup or restore on the command line, from the shared
// figures (jobs/util/ProgressMeter.h): a bar redrawn in place on a terminal, a plain line
// otherwise. Pure functions.
#include <string>

#include "jobs/util/ProgressMeter.h"

namespace cli {

// "Label [#######.......]  45%  12.30 MB of 27.10 MB  4.10 MB/s  0:04 left" fitted to
// Columns; without a total no bar, share or time left.
std::string BarLine(const std::string& Label, const jobs::TProgressFigures& Figures, int Columns);
// "Label: 12.30 MB of 27.10 MB (45%), 4.10 MB/s, 0:04 left" (the same parts).
std::string PlainLine(const std::string& Label, const jobs::TProgressFigures& Figures);

}  // namespace cli
