#pragma once
// The progress line of a running backup, restore or conversion on the command line, from
// the shared figures (jobs/util/ProgressMeter.h): a bar redrawn in place on a terminal, a
// plain line otherwise. The line functions are pure; a TProgressLine is used by one thread.
#include <iosfwd>
#include <string>

#include "jobs/util/ProgressMeter.h"

namespace cli {

// "Label [#######.......]  45%  12.30 MB of 27.10 MB  4.10 MB/s  0:04 left" fitted to
// Columns; without a total no bar, share or time left.
std::string BarLine(const std::string& Label, const jobs::TProgressFigures& Figures, int Columns);
// "Label: 12.30 MB of 27.10 MB (45%), 4.10 MB/s, 0:04 left" (the same parts).
std::string PlainLine(const std::string& Label, const jobs::TProgressFigures& Figures);

// Writes the progress of a run to Errors (standard error): with Terminal, the bar redrawn in
// place at each Show, fitted to the terminal's width; otherwise a plain line for each Show
// whose amount Moved. Ends the bar's line when finished or destroyed.
class TProgressLine {
 public:
  TProgressLine(std::ostream& Errors, bool Terminal) : FErrors(Errors), FTerminal(Terminal) {}
  ~TProgressLine() { Finish(); }
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  void Show(const std::string& Label, const jobs::TProgressFigures& Figures, bool Moved);
  // Ends the bar's line, so that what follows starts on its own.
  void Finish();

 private:
  std::ostream& FErrors;
  const bool FTerminal;
  bool FBarShown = false;
};

}  // namespace cli
