/*
 * Builds the Reporting dialog and runs each report through a fixed chain of calls on the UI thread
 * and one worker thread. Open fills the server grid, keeping each row's index into the server list
 * in a hidden column. The Generate click either generates at once or starts a reload, whose
 * WM_TASKCLOSED reaches TaskClosed through TTaskNotify and PostToUiThread. GenerateReport collects
 * the matching records on the UI thread, then a worker refills the work file FStorage and lays out
 * the pages, posting the result to GenerationDone, which joins the worker and opens ShowPreview.
 * FDocument then feeds the preview's drawing and every export.
 */
#include "console/gui/report/ReportingForm.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/core/LocalSetting.h"
#include "console/core/Messages.h"
#include "console/core/ServerTree.h"
#include "console/gui/widgets/Help.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/report/ReportMailForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/server/ServerList.h"
#include "jobs/tasks/UpdateServerInfoControl.h"

namespace console::gui {
namespace {

// Hidden grid column that holds the server's index in the server list as text; CheckedServers
// reads it back with toInt.
constexpr int kIdColumn = 1;
constexpr int kServerRowPicture = 0;  // of the grid's pictures
constexpr double kMsecsPerDay = 86400000.0;

// Turns a time of day into a fraction of a day, e.g. 12:00:00 gives 43200000 / 86400000 = 0.5 and
// 23:59:59.999 gives a value just under 1; Filter pairs it with the day number.
double DayFractionOf(const QTime& Time) { return Time.msecsSinceStartOfDay() / kMsecsPerDay; }

QString DefaultReportFile() {
  return QString::fromStdString(SettingsFolder() + "/" + std::string(console::msg::kReportFileName));
}

// The information pictures that stand for statuses 1, 2 and 3: success, failure, warning.
constexpr int kStatusPictures[] = {kInfoSuccess, kInfoFailure, 3};

// Saves the picture as PNG into an in-memory buffer and returns that file content as a byte
// string, the form in which the work file storage takes its pictures.
std::string PngBytes(const QPixmap& Picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  Picture.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The status pictures of the work file, as PNG; a stopped run has the History view's
// picture of a canceled job.
std::vector<std::string> StatusPictures() {
  // The list holds the pictures in kStatusPictures order followed by the canceled picture, so it
  // has one entry more than kStatusPictures.
  std::vector<std::string> pictures;
  for (int index : kStatusPictures) pictures.push_back(PngBytes(CommonResources().cxImageListInfo16.Image(index)));
  pictures.push_back(PngBytes(CommonResources().ImageListInProgress.Image(kStatePictureCanceled)));
  return pictures;
}

// One export the preview's menu offers: Kind selects the format for ExportReport, Caption titles
// the menu entry and the save dialog, Pattern is the dialog's filter, and Extension names the
// action and the default file name.
struct TExportFilter {
  TReportExportKind Kind;
  const char* Caption;
  const char* Pattern;
  const char* Extension;
};
// The menu lists the exports in this order; each of the seven export kinds appears once, and
// ExportFromPreview finds an entry by its Kind.
const TExportFilter kExportFilters[] = {
    {ekPdf, "PDF file", "PDF file (*.pdf)", "pdf"},
    {ekHtml, "HTML file", "HTML file (*.html *.htm)", "html"},
    {ekRtf, "RTF file", "RTF file (*.rtf)", "rtf"},
    {ekCsv, "CSV file", "CSV file (*.csv)", "csv"},
    {ekBitmap, "Bitmap picture", "Bitmap picture (*.bmp)", "bmp"},
    {ekJpeg, "JPEG picture", "JPEG picture (*.jpg *.jpeg)", "jpg"},
    {ekGif, "GIF picture", "GIF picture (*.gif)", "gif"},
};

}  // namespace

// Hands the reload's WM_TASKCLOSED to the window, later, on the UI thread.
class TReportingForm::TTaskNotify : public jobs::TNotifyWindow {
 public:
  explicit TTaskNotify(TReportingForm& Form) : FForm(Form) {}
  // May be called off the UI thread, so it only posts; a nonzero LParam becomes AnyStepFailed, and
  // every message other than WM_TASKCLOSED is ignored.
  void PostMessage(unsigned Message, std::intptr_t, std::intptr_t LParam) override {
    if (Message != jobs::WM_TASKCLOSED) return;
    PostToUiThread([form = &FForm, failed = LParam != 0] { form->TaskClosed(failed); }, &FForm);
  }

 private:
  TReportingForm& FForm;
};

// FStorage gets the status pictures at construction; the work file itself is made at the end of
// the constructor, once the controls exist.
TReportingForm::TReportingForm(QWidget* Parent, const QString& ReportFile)
    : QDialog(Parent),
      FStorage(StatusPictures()),
      FReportFile(ReportFile.isEmpty() ? DefaultReportFile() : ReportFile),
      FNotify(std::make_unique<TTaskNotify>(*this)) {
  setObjectName(QStringLiteral("ReportingForm"));
  setWindowTitle(msg::kReportingCaption);
  BindHelpKey(this, msg::kTopicReporting);
  // Modal to the main window only, so that a reload's progress window stays usable.
  setWindowModality(Qt::WindowModal);

  auto* configuration = new QGroupBox(msg::kReportConfiguration, this);
  auto* grid = new QGridLayout(configuration);
  ComboBoxReportType = new QComboBox(configuration);
  ComboBoxReportType->setObjectName(QStringLiteral("ComboBoxReportType"));
  for (TReportType type : {rtAllBackups, rtBackupsWithWarnings, rtFailedBackups})
    ComboBoxReportType->addItem(QString::fromStdString(ReportTypeText(type)));
  // Makes a calendar date field in the locale's long format, sized so that no date of the current
  // year is cut off.
  const auto dateEdit = [&](const char* Name) {
    auto* edit = new QDateEdit(QDate::currentDate(), configuration);
    edit->setObjectName(QString::fromLatin1(Name));
    edit->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    edit->setCalendarPopup(true);
    // Wide enough for every date of the year, whose weekday and month names differ in width.
    const QFontMetrics metrics(edit->font());
    // The part of the size hint not taken by the current text, i.e. the room the frame and buttons
    // need.
    const int frame = edit->sizeHint().width() - metrics.horizontalAdvance(edit->text());
    int widest = 0;
    // Measures every day of the current year, because weekday and month names give each date a
    // different width.
    for (QDate day(QDate::currentDate().year(), 1, 1); day.year() == QDate::currentDate().year(); day = day.addDays(1))
      widest = std::max(widest, metrics.horizontalAdvance(QLocale().toString(day, edit->displayFormat())));
    edit->setMinimumWidth(widest + frame + metrics.horizontalAdvance(QStringLiteral("  ")));
    return edit;
  };
  const auto timeEdit = [&](const char* Name, QTime Time) {
    auto* edit = new QTimeEdit(Time, configuration);
    edit->setObjectName(QString::fromLatin1(Name));
    edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return edit;
  };
  DateTimePickerStartDate = dateEdit("DateTimePickerStartDate");
  // The default range runs from one millisecond past midnight to the last millisecond of the day.
  DateTimePickerStartTime = timeEdit("DateTimePickerStartTime", QTime(0, 0, 0, 1));
  DateTimePickerEndDate = dateEdit("DateTimePickerEndDate");
  DateTimePickerEndTime = timeEdit("DateTimePickerEndTime", QTime(23, 59, 59, 999));
  CheckBoxRefresh = new QCheckBox(msg::kReportRefresh, configuration);
  CheckBoxRefresh->setObjectName(QStringLiteral("CheckBoxRefresh"));
  GridViewServers = new QTreeWidget(configuration);
  GridViewServers->setObjectName(QStringLiteral("GridViewServers"));
  GridViewServers->setColumnCount(2);
  GridViewServers->setHeaderLabels({msg::kReportName, QStringLiteral("ID")});
  // The ID column stays hidden; it only carries the server index for CheckedServers.
  GridViewServers->setColumnHidden(kIdColumn, true);
  GridViewServers->setRootIsDecorated(false);
  grid->addWidget(new QLabel(msg::kReportTypeLabel, configuration), 0, 0);
  grid->addWidget(ComboBoxReportType, 0, 1, 1, 2);
  grid->addWidget(new QLabel(msg::kReportFrom, configuration), 1, 0);
  grid->addWidget(DateTimePickerStartDate, 1, 1);
  grid->addWidget(DateTimePickerStartTime, 1, 2);
  grid->addWidget(new QLabel(msg::kReportTo, configuration), 2, 0);
  grid->addWidget(DateTimePickerEndDate, 2, 1);
  grid->addWidget(DateTimePickerEndTime, 2, 2);
  grid->addWidget(CheckBoxRefresh, 3, 0, 1, 3);
  grid->addWidget(new QLabel(msg::kReportServers, configuration), 4, 0, 1, 3);
  grid->addWidget(GridViewServers, 5, 0, 1, 3);

  btnGenerateReport = new QPushButton(msg::kReportGenerate, this);
  btnGenerateReport->setObjectName(QStringLiteral("btnGenerateReport"));
  btnClose = new QPushButton(msg::kReportClose, this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnGenerateReport);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(configuration);
  layout->addLayout(buttons);
  resize(460, 420);

  connect(btnGenerateReport, &QPushButton::clicked, this, [this] { btnGenerateReportClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // Toggling a row's check box emits itemChanged, so the Generate button follows the checks.
  connect(GridViewServers, &QTreeWidget::itemChanged, this, [this] { UpdateGenerateButton(); });

  // Recreate can throw; the error is kept rather than shown here, and GenerateReport shows it and
  // refuses to run.
  try {
    FStorage.Recreate(FReportFile.toStdString());
  } catch (const std::exception& error) {
    FStorageError = QString::fromStdString(error.what());
  }
  UpdateGenerateButton();
}

// The worker captures this and posts back to it, so it is joined before the form goes; a reload's
// worker is waited for too.
TReportingForm::~TReportingForm() {
  JoinWorker();
  if (FRefreshTask) FRefreshTask->WaitForWorker();
}

// Rows are made only for ready servers but keep the server's own list index, so with servers 0, 1
// and 2 where 1 is not ready the rows carry IDs 0 and 2. Only the server of Node starts checked.
void TReportingForm::Open(jobs::TServerList& Servers, const TTreeNode* Node) {
  FServers = &Servers;
  const jobs::TServerInfo* chosen = GetServerOfNode(Node);
  GridViewServers->clear();
  for (int i = 0; i < Servers.Count(); ++i) {
    jobs::TServerInfo& server = *Servers.Items(i);
    if (!server.IsReady()) continue;
    auto* item = new QTreeWidgetItem(GridViewServers);
    item->setText(0, QString::fromStdString(server.GetDisplayName()));
    item->setIcon(0, Resources().ImageListGridView.Icon(kServerRowPicture));
    item->setText(kIdColumn, QString::number(i));
    // Rows can be checked but not renamed.
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(0, &server == chosen ? Qt::Checked : Qt::Unchecked);
  }
  UpdateGenerateButton();
}

void TReportingForm::UpdateGenerateButton() { btnGenerateReport->setEnabled(!CheckedServers().empty()); }

std::vector<int> TReportingForm::CheckedServers() const {
  std::vector<int> indexes;
  for (int row = 0; row < GridViewServers->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = GridViewServers->topLevelItem(row);
    if (item->checkState(0) == Qt::Checked) indexes.push_back(item->text(kIdColumn).toInt());
  }
  return indexes;
}

TReportFilter TReportingForm::Filter() const {
  TReportFilter filter;
  // The combo index is cast directly, so the combo's items must stay in the same order as the
  // TReportType values.
  filter.Type = static_cast<TReportType>(ComboBoxReportType->currentIndex());
  filter.RangeStart = GetRangeTime(DayNumberOf(DateTimePickerStartDate->date()), DayFractionOf(DateTimePickerStartTime->time()));
  filter.RangeEnd = GetRangeTime(DayNumberOf(DateTimePickerEndDate->date()), DayFractionOf(DateTimePickerEndTime->time()));
  return filter;
}

void TReportingForm::btnGenerateReportClick() {
  // Does nothing before Open has handed a server list, or while a reload or generation is still
  // running.
  if (!FServers || Generating()) return;
  if (!CheckBoxRefresh->isChecked()) {
    GenerateReport();
    return;
  }
  // The task is kept in FRefreshTask, which makes Generating true until TaskClosed resets it; the
  // window stays disabled meanwhile.
  FRefreshTask = std::make_unique<jobs::TUpdateServerInfoControl>();
  FRefreshTask->FServers = FServers;
  FRefreshTask->SetNotifyWindow(FNotify.get());
  setEnabled(false);
  FRefreshTask->Execute();
  // With no progress window no WM_TASKCLOSED will arrive, so this waits for the worker and
  // continues as if every step succeeded.
  if (!FRefreshTask->ProgressForm()) {
    // Without a progress window nobody closes one: continue once the worker is done.
    FRefreshTask->WaitForWorker();
    TaskClosed(false);
  }
}

// Re-enables the window and waits for the reload's worker before dropping the task; a failed step
// ends here without a report.
void TReportingForm::TaskClosed(bool AnyStepFailed) {
  setEnabled(true);
  if (FRefreshTask) {
    FRefreshTask->WaitForWorker();
    FRefreshTask.reset();
  }
  if (!AnyStepFailed) GenerateReport();
}

// The records are collected from the server list on the UI thread; only writing the work file and
// laying out pages run on the worker.
void TReportingForm::GenerateReport() {
  if (!FStorageError.isEmpty()) {
    ShowError(this, FStorageError);
    return;
  }
  const TReportFilter filter = Filter();
  std::vector<TReportRecord> records = CollectReportRecords(*FServers, CheckedServers(), filter);
  setEnabled(false);
  // The worker turns any std::exception into an error text and posts either the pages or that text
  // to GenerationDone; on an error the document stays empty.
  FWorker = std::thread([this, records = std::move(records), title = ReportTitle(filter)] {
    TReportDocument document;
    QString error;
    try {
      FStorage.ClearReport();
      FStorage.AddBackupRecords(records);
      document = MakeReportDocument(title, FStorage.ReadReport());
    } catch (const std::exception& failure) {
      error = QString::fromStdString(failure.what());
    }
    PostToUiThread([this, document = std::move(document), error] { GenerationDone(document, error); }, this);
  });
}

// By now the worker has posted its result, so the join returns almost at once and Generating
// becomes false. On an error the previous FDocument is kept and no preview opens.
void TReportingForm::GenerationDone(TReportDocument Document, const QString& Error) {
  JoinWorker();
  setEnabled(true);
  if (!Error.isEmpty()) {
    ShowError(this, Error);
    return;
  }
  FDocument = std::move(Document);
  ShowPreview();
}

void TReportingForm::ShowPreview() {
  // High resolution, full page and zero margins on A4, matching the A4 pages the report lays out
  // itself.
  QPrinter printer(QPrinter::HighResolution);
  printer.setFullPage(true);
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
  printer.setDocName(QString::fromStdString(FDocument.Title));
  QPrintPreviewDialog preview(&printer, this);
  preview.setObjectName(QStringLiteral("ReportViewer"));
  preview.setWindowTitle(msg::kReportViewer);
  // The preview asks for painting whenever it needs pages, and each request redraws the whole
  // FDocument.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* Printer) { PrintReport(*Printer, FDocument); });
  // The Export button is added only when the preview has a toolbar; the menu is owned by the
  // preview and goes with it.
  if (auto* toolbar = preview.findChild<QToolBar*>()) {
    auto* menu = new QMenu(&preview);
    for (const TExportFilter& filter : kExportFilters) {
      QAction* action = menu->addAction(QString::fromLatin1(filter.Caption));
      action->setObjectName(QStringLiteral("actExport") + QString::fromLatin1(filter.Extension).toUpper());
      connect(action, &QAction::triggered, this, [this, kind = filter.Kind] { ExportFromPreview(kind); });
    }
    QAction* mail = menu->addAction(msg::kReportMailCaption);
    mail->setObjectName(QStringLiteral("actExportMail"));
    connect(mail, &QAction::triggered, this, [this] {
      TReportMailForm form(FDocument, FPreview);
      form.exec();
    });
    auto* button = new QToolButton(toolbar);
    button->setObjectName(QStringLiteral("ButtonExport"));
    button->setText(msg::kReportExport);
    button->setToolTip(msg::kReportExport);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    toolbar->addSeparator();
    toolbar->addWidget(button);
  }
  preview.resize(900, 700);
  // FPreview points at the dialog only while exec runs, for the mail form's and the save dialog's
  // parent and for Preview().
  FPreview = &preview;
  preview.exec();
  FPreview = nullptr;
}

// Looks up the filter for Kind and offers a default name such as "Report.pdf"; a cancelled dialog
// gives an empty name and nothing is written, a failed write shows ExportReport's error.
void TReportingForm::ExportFromPreview(TReportExportKind Kind) {
  for (const TExportFilter& filter : kExportFilters) {
    if (filter.Kind != Kind) continue;
    const QString file = QFileDialog::getSaveFileName(FPreview ? static_cast<QWidget*>(FPreview) : this,
                                                      QString::fromLatin1(filter.Caption),
                                                      QStringLiteral("Report.") + QString::fromLatin1(filter.Extension),
                                                      QString::fromLatin1(filter.Pattern));
    if (file.isEmpty()) return;
    QString error;
    if (!ExportReport(FDocument, Kind, file, &error)) ShowError(this, error);
    return;
  }
}

// Does nothing when no worker was started or it was already joined.
void TReportingForm::JoinWorker() {
  if (FWorker.joinable()) FWorker.join();
}

}  // namespace console::gui
