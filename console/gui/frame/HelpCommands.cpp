// The main window's Help menu: the help pages, the vendor's home and support pages (web
// addresses from the settings, WebPages.h) and the About box.
#include <QUrl>

#include "console/core/WebPages.h"
#include "console/gui/widgets/Help.h"
#include "console/gui/frame/MainActions.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"

namespace console::gui {

void TArkwellManagerForm::ConnectHelpCommands() {
  const auto on = [this](const char* Name, auto Slot) {
    connect(FActions->Action(QString::fromLatin1(Name)), &QAction::triggered, this, Slot);
  };
  on("actHelpContents", [this] { ShowHtmlHelp(this, HelpFilePath(), HH_DISPLAY_TOPIC, 0); });
  on("actHelpHomePage", [] {
    OpenUrl(QUrl(QString::fromStdString(ReadWebPages(platform::KeyStore::User()).HomePage)));
  });
  on("actHelpSupport", [] {
    OpenUrl(QUrl(QString::fromStdString(ReadWebPages(platform::KeyStore::User()).SupportPage)));
  });
  on("actHelpAbout", [this] {
    TAboutForm about(this);
    about.exec();
  });
}

}  // namespace console::gui
