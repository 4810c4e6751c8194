#pragma once
// The restore wizard's options: the recovery state (operational, not, or read only with
// an undo file), a point in time within one of the chosen logs (slider, date and time
// follow each other) and a notice mail when the server can send one. The page fills the
// choices of the job and writes its part of the summary. REQUIRES: the UI thread.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "console/core/RestoreJob.h"
#include "console/gui/wizards/restore/RestoreGrid.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimeEdit;

namespace console::gui::restore {

class TOptionPage : public QWidget {
  Q_OBJECT
 public:
  explicit TOptionPage(TPageServices Services, QWidget* Parent = nullptr);

  // The fields as a new wizard shows them.
  void Reset();
  void OfferMail(bool Possible);
  // Offers the logs among Files (sorted here) to stop in, shows where the files end and,
  // when given, proposes UndoFile. Files outlive the page's use of them.
  void Prepare(jobs::TRestoreFileList& Files, const std::optional<std::string>& UndoFile);
  // Several databases cannot all stay read only with one undo file.
  void Enter(bool MultiDatabase);
  bool CanLeave() const;
  void FillChoices(TRestoreChoices& Choices) const;
  using TLine = std::function<void(QString Text)>;
  void Summarize(const TLine& Heading, const TLine& Line) const;

 signals:
  void Changed();

 private:
  void RecoveryChanged();
  void PointInTimeChanged();
  void UpdateLogRange();
  void TransactionLogChanged();
  void TrackBarTimeChange();
  // A typed date or time moves the slider to it.
  void PointTyped();
  void ShowLatestPoint(const jobs::TRestoreFileList& Files);
  bool PointInTime() const;
  double Point() const;

  TPageServices FServices;
  QRadioButton* RadioButtonOperational;
  QRadioButton* RadioButtonNoOperational;
  QRadioButton* RadioButtonReadOnly;
  QLabel* LabelUndoFile;
  QLineEdit* EditUndoFile;
  QPushButton* btnUndoFile;
  QLabel* LabelInvalidFilename;
  QCheckBox* CheckBoxToPoint;
  QLabel* LabelLog;
  QComboBox* ComboBoxTransactionLog;
  QDateEdit* DateTimePickerDatePoint;
  QTimeEdit* DateTimePickerTimePoint;
  QSlider* TrackBarTime;
  QCheckBox* CheckBoxSendMail;
  QLabel* LabelSendMail;
  QLineEdit* EditMailTo;
  const jobs::TRestoreFileList* FFiles = nullptr;
  double FLogDate = 0, FRangeStart = 0;
};

}  // namespace console::gui::restore
