/*
 * Builds the text of a run's report and its notice mail, and handles a failing mail or history
 * write without ending the run. TRunReport gathers item texts with separators and closing lines;
 * BuildNoticeBody wraps that text in a title, start, end and duration lines and a heading;
 * SendRunNotice sends it only when NoticeWanted agrees and, when sending fails, adds the warning
 * to each history entry and to the report.
 */
#include "agent/engine/RunReport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "agent/Messages.h"
#include "agent/reply/ReplyText.h"
#include "jobs/history/LogInfo.h"

namespace agent {

namespace {

constexpr const char* kLineBreak = "\r\n";
constexpr int kSeparatorWidth = 80;
constexpr std::int64_t kMillisecondsPerDay = 86400000;

std::string Underlined(const std::string& Line, const char* Mark) {
  // The underline has as many marks as CharacterCount counts characters in the line, e.g. a
  // 12-character title gets 12 marks.
  return Line + kLineBreak + jobs::RepeatString(Mark, CharacterCount(Line));
}

std::string TimeLine(const char* Label, const std::string& Value) { return std::string(Label) + "\t: " + Value + kLineBreak; }

std::string MailWarning(const std::string& Error) { return msg::kMailFailWarning + Error; }

// Marks the history rows of this run: the mail failure is a warning on each of them.
void MarkMailFailure(jobs::TLogStorage& History, const std::string& Error, const platform::EventLog& Events) {
  for (int i = 0; i < History.Entries().Count(); ++i) {
    const jobs::TLogInfo& entry = *History.Entries().Items(i);
    try {
      if (entry.FKind == jobs::lkBackup) {
        const jobs::TBackupLogProperties& row = entry.FBackup;
        // A return code of 0 becomes 1, so a success now reads as a warning; a non-zero code
        // stays. An entry that cannot be updated is reported and the loop goes on to the next.
        History.SetBackupResult(row.ID, row.ReturnCode == 0 ? 1 : row.ReturnCode, row.ReturnInfo + MailWarning(Error));
      } else {
        const jobs::TRestoreLogProperties& row = entry.FRestore;
        History.SetRestoreResult(row.ID, row.ReturnCode == 0 ? 1 : row.ReturnCode, row.ReturnInfo + MailWarning(Error));
      }
    } catch (const std::exception& error) {
      Events.Error(error.what());
    }
  }
}

template <typename Row, typename Add>
bool Record(const Row& Props, Add&& AddRow, const platform::EventLog& Events) {
  try {
    AddRow(Props);
    return true;
  } catch (const std::exception& error) {
    Events.Error(error.what());
    return false;
  }
}

}  // namespace

void TRunReport::AddItem(const std::string& ItemText) {
  // Items after the first are preceded by a line break, 80 dashes and two line breaks.
  if (FItems > 0) FText += kLineBreak + jobs::RepeatString("-", kSeparatorWidth) + kLineBreak + kLineBreak;
  FText += ItemText;
  FText += FKind == TRunKind::Backup ? msg::kBackupItemEnd : msg::kRestoreItemEnd;
  FText += kLineBreak;
  ++FItems;
}

void TRunReport::AddTermination() { FText += std::string(kLineBreak) + kLineBreak + msg::kTerminated; }

void TRunReport::AddStop(jobs::TDateTime Time) { FText += std::string(kLineBreak) + kLineBreak + StopText(Time); }

// The console tells a stopped run from a failed one by this line.
static_assert(std::string_view(msg::kStoppedAt).starts_with(jobs::kStoppedRunLine));

std::string StopText(jobs::TDateTime Time) {
  std::string text = msg::kStoppedAt;
  // kStoppedAt must hold "%s"; only its first occurrence is replaced by the formatted time.
  return text.replace(text.find("%s"), 2, jobs::DateTimeToStrDef("", Time));
}

// Assigns rather than appends, so any earlier report text is dropped.
void TRunReport::AddDeviceLibraryFailure() { FText = std::string(msg::kNoDeviceLibrary) + kLineBreak; }

void TRunReport::AddMailWarning(const std::string& Error) { FText += kLineBreak + MailWarning(Error); }

// E.g. SendMail and SendOnFailure both set: a notice only for a failed run; SendMail not set: no
// notice.
bool NoticeWanted(const jobs::TBackupInfo& Job, bool Succeeded) { return Job.SendMail && (!Job.SendOnFailure || !Succeeded); }

std::string FormatDuration(jobs::TDateTime Span) {
  // Span is in days; it is rounded to whole milliseconds and clamped at 0. E.g. 1.5 days gives
  // 129600000 ms, of which 43200000 fall within the day, printed "12:00:00.000".
  const std::int64_t total = std::max<std::int64_t>(std::llround(Span * kMillisecondsPerDay), 0);
  const std::int64_t ofDay = total % kMillisecondsPerDay;
  char text[32];
  std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d.%.3d", static_cast<int>(ofDay / 3600000), static_cast<int>(ofDay / 60000 % 60),
                static_cast<int>(ofDay / 1000 % 60), static_cast<int>(ofDay % 1000));
  return text;
}

std::string BuildNoticeBody(const TRunReport& Report, const TRunOutcome& Outcome) {
  const bool backup = Report.Kind() == TRunKind::Backup;
  const std::string status = Outcome.Succeeded ? msg::kStatusSuccessful : msg::kStatusFailed;
  const std::string title = Outcome.ServerName + (backup ? msg::kBackupTitleWord : msg::kRestoreTitleWord) + status;
  const std::string heading = backup ? msg::kBackupHeadingStart + Outcome.BackupTypeText + msg::kBackupHeadingEnd + status
                                     : msg::kRestoreHeading + status;
  return Underlined(title, "=") + kLineBreak + kLineBreak +
         TimeLine(msg::kStartTime, jobs::DateTimeToStrDef("", Outcome.StartTime)) +
         TimeLine(msg::kEndTime, jobs::DateTimeToStrDef("", Outcome.EndTime)) +
         TimeLine(msg::kDuration, FormatDuration(Outcome.EndTime - Outcome.StartTime)) + kLineBreak +
         Underlined(heading, "-") + kLineBreak + kLineBreak + Report.Text();
}

bool SendRunNotice(const jobs::TBackupInfo& Job, const jobs::TOption& Options, const TRunOutcome& Outcome,
                   TRunReport& Report, jobs::TLogStorage& History, const platform::EventLog& Events) {
  if (!NoticeWanted(Job, Outcome.Succeeded)) return true;
  std::string error;
  try {
    // A false return with error filled and a thrown exception both lead to the same failure
    // handling below.
    if (jobs::SendSmtpMail(Options.SMTPServer, Options.SMTPAccount, Options.SMTPPassword, Options.SMTPSender, Job.SendTo, "",
                           Options.SMTPPort, msg::kNoticeSubject, BuildNoticeBody(Report, Outcome), error))
      return true;
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  // The history rows and the report get the same error text; Outcome is left as it was.
  MarkMailFailure(History, error, Events);
  Report.AddMailWarning(error);
  return false;
}

bool RecordBackupHistory(jobs::TLogStorage& History, const jobs::TBackupLogProperties& Row, const platform::EventLog& Events) {
  // Only std::exception is caught in Record; the bool tells the caller whether the row was
  // written.
  return Record(Row, [&](const auto& R) { History.AddBackupLog(R); }, Events);
}

bool RecordRestoreHistory(jobs::TLogStorage& History, const jobs::TRestoreLogProperties& Row, const platform::EventLog& Events) {
  return Record(Row, [&](const auto& R) { History.AddRestoreLog(R); }, Events);
}

}  // namespace agent
