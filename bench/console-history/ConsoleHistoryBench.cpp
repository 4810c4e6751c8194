// The History grid of a server with a long history, offscreen: the time from the rows
// being asked for to the grid drawn (build, fill, first paint), all of it on the window's
// thread, for each length; and the eager build of every row's texts beside it, which the
// grid did before it formatted only what it shows. Goal: 100,000 rows open in under 0.3 s.
//
//   build/bench/console-history/console_history_bench [rows ...]   (20000 100000 by default)
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/gui/frame/ServerViews.h"
#include "jobs/server/ServerInfo.h"

namespace {

using console::gui::TGridView;

void FillHistory(jobs::TServerInfo& Server, int Rows) {
  for (int i = 0; i < Rows; ++i) {
    jobs::TLogInfo& entry = *Server.FHistory->Add();
    entry.FKind = i % 7 == 0 ? jobs::lkRestore : jobs::lkBackup;
    jobs::TBackupLogProperties& b = entry.FBackup;
    jobs::TRestoreLogProperties& r = entry.FRestore;
    const double start = 45000.0 + i / 48.0;
    const std::string database = "Sales" + std::to_string(i % 40);
    const std::string report = "Backing up " + database + " to /var/backups/" + database + ".akb\r\n" +
                               std::string(400, 'x');  // a report as long as a usual one
    if (entry.FKind == jobs::lkRestore) {
      r.ID = i;
      r.DBName = database;
      r.RestoreType = "D";
      r.StartTime = start;
      r.EndTime = start + 0.001;
      r.UserName = "sa";
      r.ReturnInfo = report;
    } else {
      b.ID = i;
      b.DBName = database;
      b.BackupType = i % 3 == 0 ? "L" : "D";
      b.StartTime = start;
      b.EndTime = start + 0.002;
      b.ReturnCode = i % 50 == 0 ? -1 : 0;
      b.DataSize = 300 * 1024;
      b.CompressedSize = 90 * 1024;
      b.CompressionRatio = 7000;
      b.CompressionLevel = 1;
      b.Encryption = i % 2 ? 0 : -1;
      b.UserName = "sa";
      b.ReturnInfo = report;
    }
  }
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

// Milliseconds from asking for the rows to the grid drawn.
double OpenOnce(jobs::TServerInfo& Server, bool Lazy) {
  TGridView grid(QStringLiteral("GridViewHistory"), console::gui::HistoryColumns(), nullptr);
  grid.resize(1280, 600);
  grid.show();
  QApplication::processEvents();
  QElapsedTimer timer;
  timer.start();
  if (Lazy) {
    console::gui::THistoryRows rows = console::gui::BuildHistoryRowsLazily(Server, "");
    grid.Fill(std::move(rows.Rows), QStringLiteral("Date"), std::move(rows.Format));
  } else {
    grid.Fill(console::gui::BuildHistoryRows(Server, ""), QStringLiteral("Date"));
  }
  (void)grid.grab();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {20000, 100000};
  std::printf("%-10s %-28s %12s %8s\n", "rows", "path", "median ms", "goal");
  for (int size : sizes) {
    jobs::TServerInfo server;
    FillHistory(server, size);
    for (bool lazy : {true, false}) {
      std::vector<double> times;
      for (int round = 0; round < 3; ++round) times.push_back(OpenOnce(server, lazy));
      std::printf("%-10d %-28s %12.1f %8s\n", size, lazy ? "formatted when shown" : "every row formatted first",
                  Median(times), lazy && size >= 100000 ? "< 300" : "");
    }
  }
  return 0;
}
