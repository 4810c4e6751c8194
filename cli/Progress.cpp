/*
 * Turns the shared progress figures into text on standard error: BarLine fits a bar before a tail
 * of share, amount, rate and time left, PlainLine joins the same parts with commas, and
 * TProgressLine either redraws the bar in place or prints a plain line per move, ending the bar's
 * line once.
 */
#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "platform/Terminal.h"

namespace cli {

std::string BarLine(const std::string& Label, const jobs::TProgressFigures& Figures, int Columns) {
  std::string tail;
  if (Figures.HasTotal()) {
    char share[8];
    std::snprintf(share, sizeof share, "%3d%%", Figures.Percent());
    tail += std::string(" ") + share;
  }
  tail += "  " + jobs::AmountText(Figures);
  if (const std::string rate = jobs::RateText(Figures); !rate.empty()) tail += "  " + rate;
  if (const std::string left = jobs::TimeLeftText(Figures); !left.empty()) tail += "  " + left;
  std::string line = Label;
  // " [", "]" and the last column, which a terminal wraps on.
  const int room = Columns - static_cast<int>(Label.size() + tail.size()) - 4;
  // The bar needs ten free columns and is at most 40 wide: a room of 30 at 45% gives 13 '#'
  // (30*45/100, truncated) and 17 '.'.
  if (Figures.HasTotal() && room >= 10) {
    const int width = std::min(room, 40);
    const int filled = width * Figures.Percent() / 100;
    line += " [" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') + "]";
  }
  line += tail;
  // Cut one short of the width so the terminal does not wrap; zero columns leaves the line whole.
  if (Columns > 0 && static_cast<int>(line.size()) >= Columns) line.resize(static_cast<size_t>(Columns - 1));
  return line;
}

std::string PlainLine(const std::string& Label, const jobs::TProgressFigures& Figures) {
  std::string line = Label + ": " + jobs::AmountText(Figures);
  if (Figures.HasTotal()) line += " (" + jobs::PercentText(Figures) + ")";
  if (const std::string rate = jobs::RateText(Figures); !rate.empty()) line += ", " + rate;
  if (const std::string left = jobs::TimeLeftText(Figures); !left.empty()) line += ", " + left;
  return line;
}

void TProgressLine::Show(const std::string& Label, const jobs::TProgressFigures& Figures, bool Moved) {
  if (FTerminal) {
    FErrors << '\r' << BarLine(Label, Figures, platform::TerminalColumns(2)) << "\x1b[K" << std::flush;
    FBarShown = true;
  } else if (Moved) {
    FErrors << PlainLine(Label, Figures) << std::endl;
  }
}

void TProgressLine::Finish() {
  // Resetting FBarShown makes a second call, such as the destructor's after Finish, write nothing.
  if (FBarShown) FErrors << '\n' << std::flush;
  FBarShown = false;
}

}  // namespace cli
