#pragma once
// The Add SQL Server dialog: registers an instance, or edits the connection settings of a
// registered one ("Edit SQL Server", the name and the group then fixed). It changes
// nothing but its own controls; the caller reads the result after Accepted().
//
// The server-name list is filled once, on the first drop-down, with the instances the key
// store records on this machine. Switching to Windows authentication clears the stored
// password and the remember flag (the login name is kept for a later switch back).
//
// REQUIRES: the UI thread; the tree and the server list outlive the dialog.
#include <QDialog>

#include "console/core/ServerTree.h"
#include "jobs/server/ServerList.h"
#include "jobs/sql/ConnectionProperties.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace console::gui {

class TAddServerForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAddServerForm(QWidget* Parent = nullptr);

  // A new server; Node (may be nullptr) chooses the group shown first.
  void Prepare(const jobs::TServerList& ServerList, TTreeNode* Node);
  // Editing the server whose settings are Properties.
  void LoadConnection(const jobs::TServerList& ServerList, TTreeNode* Node, const jobs::TConnectionProperties& Properties);
  // The controls into Properties (after OK).
  void SaveConnection(jobs::TConnectionProperties& Properties) const;
  // OK passed every check.
  bool Accepted() const { return FAccepted; }
  // The chosen group of the main tree; nullptr for the top level.
  TTreeNode* FGroupNode = nullptr;

  QTabWidget* PageControl;
  QComboBox* ComboBoxServerName;
  QRadioButton* RadioButtonWinLogin;
  QRadioButton* RadioButtonSQLLogin;
  QLabel* LabelLoginID;
  QLabel* LabelPassword;
  QLineEdit* EditLoginID;
  QLineEdit* EditPassword;
  QCheckBox* CheckBoxSavePassword;
  QComboBox* ComboBoxExGroup;
  QLineEdit* EditAlias;
  QComboBox* ComboBoxProtocol;
  QSpinBox* EditPacketSize;
  QSpinBox* EditConnectionTimeOut;
  QSpinBox* EditExecutionTimeOut;
  QComboBox* ComboBoxEncryptConnection;
  QCheckBox* CheckBoxTrustServerCertificate;
  // Forgets the certificate trusted for the server; the next connection asks again.
  QPushButton* ButtonForgetCertificate;
  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;

 protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ButtonOKClick();
  void RadioButtonWinLoginClick();
  void FillServerNames();
  void FillGroupCombo(TTreeNode* Node);
  QWidget* NewGeneralPage();
  QWidget* NewConnectionPage();
  bool FEditMode = false;
  bool FForgetCertificate = false;
  bool FAccepted = false;
  bool FServerNamesLoaded = false;
  TTreeNode* FSelectedNode = nullptr;
  const jobs::TServerList* FServerList = nullptr;
};

}  // namespace console::gui
