#pragma once
// Helpers the window tests share.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "jobs/server/ServerInfo.h"

namespace console::gui::testing {

// Refreshes Server on a worker while the UI thread keeps serving the hand-overs a refresh
// posts to it, as the console runs refreshes. True when it ended in time and succeeded.
inline bool RefreshOnWorker(jobs::TServerInfo& Server, jobs::TRefreshKind Kind = jobs::rkAll) {
  std::atomic<bool> done{false};
  bool result = false;
  std::thread worker([&] {
    result = Server.Refresh(Kind);
    done = true;
  });
  const bool ended = QTest::qWaitFor([&] { return done.load(); }, 60000);
  worker.join();
  return ended && result;
}

// The letter after a single "&" of Text, lower case (its Alt key); a null character when
// there is none.
inline QChar Mnemonic(const QString& Text) {
  for (qsizetype i = 0; i + 1 < Text.size(); ++i) {
    if (Text[i] != QLatin1Char('&')) continue;
    if (Text[i + 1] != QLatin1Char('&')) return Text[i + 1].toLower();
    ++i;
  }
  return {};
}

// The child of Parent named Name, as the tests find a form's widgets; a failure of the
// test (and null) when there is none.
template <typename W>
W* Child(QObject& Parent, const char* Name) {
  W* child = Parent.findChild<W*>(QString::fromLatin1(Name));
  if (!child) ADD_FAILURE() << "no " << W::staticMetaObject.className() << " named " << Name;
  return child;
}

// The backup wizard's schedule lists by backup type (the Schedule page's tab index).
inline constexpr const char* kBackupScheduleLists[] = {"GridViewFullSchedules", "GridViewDifferentialSchedules",
                                                       "GridViewTransactionLogSchedules", "GridViewFileGroupSchedules"};

// Saves Widget as <ARKWELL_SCREENSHOT_DIR>/<Name>.png when that folder is named.
inline void SaveScreenshot(QWidget& Widget, const QString& Name) {
  const char* folder = std::getenv("ARKWELL_SCREENSHOT_DIR");
  if (!folder || !*folder) return;
  QApplication::processEvents();
  QDir().mkpath(QString::fromLocal8Bit(folder));
  Widget.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(Name + QStringLiteral(".png")));
}

}  // namespace console::gui::testing
