#include "console/core/ReportLayout.h"

#include "console/core/Messages.h"

namespace console {

std::vector<TReportGroup> GroupReportRows(const std::vector<TReportRow>& Rows) {
  std::vector<TReportGroup> groups;
  for (const TReportRow& row : Rows) {
    if (groups.empty() || groups.back().ServerName != row.ServerName) groups.push_back({row.ServerName, {}});
    groups.back().Rows.push_back(row);
  }
  return groups;
}

namespace {

// Fills pages top-down, opening a new page whenever a band does not fit.
class TPager {
 public:
  explicit TPager(const TReportMetrics& Metrics) : M(Metrics) { NewPage(); }

  // Places bands of these heights together on one page (a new one when needed).
  void Place(std::initializer_list<TReportBand> Bands) {
    double height = 0;
    for (const TReportBand& band : Bands) height += band.Height;
    if (FTop + height > Bottom() && FTop > FFirstBandTop) NewPage();
    for (TReportBand band : Bands) {
      band.Top = FTop;
      FTop += band.Height;
      FPages.back().push_back(band);
    }
  }

  std::vector<TReportPage> Finish() {
    for (TReportPage& page : FPages)
      page.push_back({bkPageFooter, -1, -1, M.PageHeight - M.Margin - M.PageFooterHeight, M.PageFooterHeight});
    return std::move(FPages);
  }

 private:
  double Bottom() const { return M.PageHeight - M.Margin - M.PageFooterHeight; }
  void NewPage() {
    FPages.emplace_back();
    FTop = M.Margin;
    if (FPages.size() == 1) {
      FPages.back().push_back({bkTitle, -1, -1, FTop, M.TitleHeight});
      FTop += M.TitleHeight;
    }
    FPages.back().push_back({bkPageHeader, -1, -1, FTop, M.PageHeaderHeight});
    FTop += M.PageHeaderHeight;
    FFirstBandTop = FTop;
  }

  const TReportMetrics& M;
  std::vector<TReportPage> FPages;
  double FTop = 0;
  double FFirstBandTop = 0;
};

}  // namespace

std::vector<TReportPage> PaginateReport(const std::vector<TReportGroup>& Groups, const TReportMetrics& Metrics) {
  TPager pager(Metrics);
  for (int g = 0; g < static_cast<int>(Groups.size()); ++g) {
    const int rows = static_cast<int>(Groups[static_cast<size_t>(g)].Rows.size());
    if (rows == 0) continue;
    pager.Place({{bkGroupHeader, g, -1, 0, Metrics.GroupHeaderHeight}, {bkData, g, 0, 0, Metrics.DataHeight}});
    for (int r = 1; r < rows; ++r) pager.Place({{bkData, g, r, 0, Metrics.DataHeight}});
    pager.Place({{bkGroupFooter, g, -1, 0, Metrics.GroupFooterHeight}});
  }
  return pager.Finish();
}

std::string PageOfText(int Page, int Pages) {
  return std::string(msg::kReportPage) + std::to_string(Page) + std::string(msg::kReportOf) + std::to_string(Pages);
}

}  // namespace console
