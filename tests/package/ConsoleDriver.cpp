// A test's hands inside a real arkwell-manager: loaded into the program with LD_PRELOAD,
// it finds the console's widgets by their object names and presses them as a user would,
// to install the server components on one server through the Install wizard:
//
//   select the server in the tree, once the console shows the install tip (the server is
//   refreshed and has no agent) trigger "actInstall"; in the wizard: Next (the built-in
//   account), the SQL Server login sa with its password, Next, Finish; then wait until the
//   progress window's task has ended.
//
// It knows nothing of the console's classes, only Qt's. Settings from the environment:
//   ARKWELL_DRIVER_SERVER    the text of the server's node in the tree
//   ARKWELL_DRIVER_PASSWORD  the password of the login sa
//   ARKWELL_DRIVER_REPORT    a file that receives one line per event (below)
// The report's lines: "row\t<step>\t<state>\t<detail>" for each step of the progress
// window, "certificate\ttrusted" when the server's certificate was shown and trusted,
// "message\t<text>" for each message box it met (and closed), "failed\t<why>" when
// it could not go on. The program then ends with exit status 0 when the task ended, 1
// otherwise; after ten minutes it gives up.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int kTickMs = 100;
constexpr qint64 kGiveUpMs = 600000;

std::string Setting(const char* Name) {
  const char* value = std::getenv(Name);
  return value ? value : "";
}

class TDriver : public QObject {
 public:
  TDriver() : FServer(QString::fromStdString(Setting("ARKWELL_DRIVER_SERVER"))),
              FPassword(QString::fromStdString(Setting("ARKWELL_DRIVER_PASSWORD"))),
              FReport(Setting("ARKWELL_DRIVER_REPORT"), std::ios::trunc) {
    FClock.start();
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
    FTimer.start(kTickMs);
  }

 private:
  enum class TStep { SelectServer, StartInstall, FirstPage, LoginPage, LastPage, WaitForTask, Done };

  template <typename W>
  static W* Find(const char* Name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible()) continue;
      const QString name = QString::fromLatin1(Name);
      if (top->objectName() == name)
        if (auto* widget = qobject_cast<W*>(top)) return widget;
      if (auto* widget = top->findChild<W*>(name)) return widget;
    }
    return nullptr;
  }
  // Name inside the shown window Window (other windows may use the same names).
  template <typename W>
  static W* In(const char* Window, const char* Name) {
    QWidget* window = Find<QWidget>(Window);
    return window ? window->findChild<W*>(QString::fromLatin1(Name)) : nullptr;
  }
  static bool Shown(const QWidget* Widget) { return Widget && Widget->isVisible(); }

  // Pressed once the timer's turn is over: a dialog the press opens runs its own loop, in
  // which this timer keeps ticking.
  static void Press(QObject* Target, const char* Slot) { QMetaObject::invokeMethod(Target, Slot, Qt::QueuedConnection); }

  void Write(const std::string& Line) { FReport << Line << "\n" << std::flush; }
  void Finish(int Code, const std::string& Why = "") {
    if (!Why.empty()) Write("failed\t" + Why);
    FStep = TStep::Done;
    FTimer.stop();
    QCoreApplication::exit(Code);
  }

  // A message box is read into the report and closed with its default answer.
  bool CloseMessageBox() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (!box || !box->isVisible()) continue;
      Write("message\t" + box->text().simplified().toStdString());
      QAbstractButton* answer = box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton())
                                                     : box->buttons().value(0);
      if (answer) Press(answer, "click");
      return true;
    }
    return false;
  }

  // The stand-in's self-signed certificate is shown once, as to a user; it is trusted.
  bool TrustCertificate() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() != QStringLiteral("CertificateForm") || !top->isVisible()) continue;
      auto* trust = top->findChild<QAbstractButton*>(QStringLiteral("ButtonTrust"));
      if (!trust) return false;
      Write("certificate\ttrusted");
      Press(trust, "click");
      return true;
    }
    return false;
  }

  QModelIndex ServerNode(const QAbstractItemModel& Model, const QModelIndex& Parent) const {
    for (int row = 0; row < Model.rowCount(Parent); ++row) {
      const QModelIndex index = Model.index(row, 0, Parent);
      if (index.data().toString() == FServer) return index;
      const QModelIndex below = ServerNode(Model, index);
      if (below.isValid()) return below;
    }
    return {};
  }

  void Tick() {
    if (FClock.elapsed() > kGiveUpMs) return Finish(1, "gave up waiting in step " + std::to_string(int(FStep)));
    if (TrustCertificate()) return;
    if (CloseMessageBox()) {
      if (FStep == TStep::LoginPage || FStep == TStep::LastPage) return Finish(1, "the wizard refused the login");
      return;
    }
    switch (FStep) {
      case TStep::SelectServer: {
        auto* tree = Find<QTreeView>("TreeViewServerList");
        if (!tree || !tree->model()) return;
        const QModelIndex node = ServerNode(*tree->model(), {});
        if (!node.isValid()) return;
        tree->setCurrentIndex(node);
        FStep = TStep::StartInstall;
        return;
      }
      case TStep::StartInstall: {
        if (!Shown(Find<QWidget>("LabelInstallLink"))) return;  // not refreshed yet
        QWidget* window = Find<QWidget>("ArkwellManagerForm");
        QAction* install = window ? window->findChild<QAction*>(QStringLiteral("actInstall")) : nullptr;
        if (!install || !install->isEnabled()) return;
        Press(install, "trigger");
        FStep = TStep::FirstPage;
        return;
      }
      case TStep::FirstPage: {
        auto* next = In<QAbstractButton>("InstallWizardForm", "btnNext");
        if (!Shown(next)) return;
        Press(next, "click");  // the built-in account
        FStep = TStep::LoginPage;
        return;
      }
      case TStep::LoginPage: {
        auto* login = In<QLineEdit>("InstallWizardForm", "EditSQLLoginName");
        if (!Shown(login)) return;
        In<QRadioButton>("InstallWizardForm", "RadioButtonSQLServerAuthentication")->setChecked(true);
        login->setText(QStringLiteral("sa"));
        In<QLineEdit>("InstallWizardForm", "EditSQLPassword")->setText(FPassword);
        Press(In<QAbstractButton>("InstallWizardForm", "btnNext"), "click");
        FStep = TStep::LastPage;
        return;
      }
      case TStep::LastPage: {
        auto* finish = In<QAbstractButton>("InstallWizardForm", "btnFinish");
        if (!Shown(finish) || !finish->isEnabled()) return;
        Press(finish, "click");
        FStep = TStep::WaitForTask;
        return;
      }
      case TStep::WaitForTask: {
        auto* close = In<QAbstractButton>("InProgressForm", "btnHide");
        auto* rows = In<QTreeView>("InProgressForm", "GridViewProgress");
        if (!close || !rows || close->text() != QStringLiteral("C&lose")) return;
        const QAbstractItemModel& model = *rows->model();
        for (int row = 0; row < model.rowCount(); ++row) {
          std::string line = "row";
          for (int column = 1; column < model.columnCount(); ++column)
            line += "\t" + model.index(row, column).data().toString().simplified().toStdString();
          Write(line);
        }
        return Finish(0);
      }
      case TStep::Done: return;
    }
  }

  QString FServer;
  QString FPassword;
  std::ofstream FReport;
  QTimer FTimer;
  QElapsedTimer FClock;
  TStep FStep = TStep::SelectServer;
};

// Runs when the program makes its QApplication.
void StartDriver() { (new TDriver())->setParent(QCoreApplication::instance()); }
Q_COREAPP_STARTUP_FUNCTION(StartDriver)

}  // namespace
