#pragma once
// The history report's groups and pages, without drawing: rows are grouped by their whole
// server name (rows arrive ordered by server, then start time), and the bands of the
// report (title, page header, group header, data rows, group footer "Count: n", page
// footer) are placed on pages of a given height. Drawing, printing and the exports read
// the same pages, so they agree on the page count. Pure functions; any thread.
#include <string>
#include <vector>

#include "console/core/ReportStorage.h"

namespace console {

struct TReportGroup {
  std::string ServerName;
  std::vector<TReportRow> Rows;
};

// Consecutive rows of the same server name form one group, in the order given.
std::vector<TReportGroup> GroupReportRows(const std::vector<TReportRow>& Rows);

enum TReportBandKind { bkTitle, bkPageHeader, bkGroupHeader, bkData, bkGroupFooter, bkPageFooter };

struct TReportBand {
  TReportBandKind Kind = bkData;
  int Group = -1;  // the group of a group header, data row or group footer
  int Row = -1;    // the row of a data band within its group
  double Top = 0;  // in points from the top of the page
  double Height = 0;

  bool operator==(const TReportBand&) const = default;
};

using TReportPage = std::vector<TReportBand>;

// Page and band sizes in points; the defaults are A4 portrait.
struct TReportMetrics {
  double PageWidth = 595;
  double PageHeight = 842;
  double Margin = 28;
  double TitleHeight = 32;
  double PageHeaderHeight = 18;
  double GroupHeaderHeight = 22;
  double DataHeight = 16;
  double GroupFooterHeight = 22;
  double PageFooterHeight = 22;
};

// The pages: the title on the first page only, the page header at the top and the page
// footer at the bottom of every page. A group header is kept with its first row; a band
// that does not fit starts a new page. A report without groups is one page.
std::vector<TReportPage> PaginateReport(const std::vector<TReportGroup>& Groups, const TReportMetrics& Metrics = {});

// "Page 1 of 3".
std::string PageOfText(int Page, int Pages);

}  // namespace console
