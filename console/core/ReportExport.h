#pragma once
// The history report's text exports, made from the same groups the pages show:
//   CSV   one line of captions, then one line per backup; fields separated by ";",
//         quoted when they hold ";", a quote or a line break; UTF-8.
//   HTML  one page of fixed width: the title, then per server a heading, its rows and
//         "Count: n".
//   RTF   the same as on screen: the title, per server a bold heading, one tabbed line
//         per backup and the bold count.
// Pure functions; any thread. WriteReportFile throws std::runtime_error (or
// platform::FileError) when the file cannot be written.
#include <string>
#include <vector>

#include "console/core/ReportLayout.h"

namespace console {

std::string ReportCsv(const std::vector<TReportGroup>& Groups);
std::string ReportHtml(const std::string& Title, const std::vector<TReportGroup>& Groups);
std::string ReportRtf(const std::string& Title, const std::vector<TReportGroup>& Groups);

// Replaces FileName whole with Bytes.
void WriteReportFile(const std::string& FileName, const std::string& Bytes);

// The status as a word: "Succeeded", "Failed", "With warnings", "Canceled".
std::string ReportStatusText(int Status);

}  // namespace console
