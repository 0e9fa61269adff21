#include "app/TrevanoApp.h"

#include <csignal>

#include "app/AboutDlg.h"
#include "app/AlsaBeeper.h"
#include "app/SettingsFile.h"
#include "app/SignalWatcher.h"
#include "app/StderrMessage.h"
#include "serial/qt/PortCatalog.h"
#include "serial/qt/VirtualPort.h"
#include "ui/ProgramIcon.h"
#include "ui/TrevanoDlg.h"

CTrevanoApp::CTrevanoApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(QString::fromUtf8(kSettingsOrganisation));
    setDesktopFileName(QStringLiteral("trevano"));
    setWindowIcon(ProgramIcon());
}

int CTrevanoApp::Run(const QStringList& extraDevices) {
    CWindowSettings settings;
    const QString virtualLinkPath = CVirtualPort::DefaultLinkPath();
    if (virtualLinkPath.isEmpty()) {
        SayOnStderr(
            QStringLiteral("no private runtime folder ($XDG_RUNTIME_DIR is not set or not "
                           "usable): the list offers no virtual port"));
    }
    CPortCatalog ports(settings.Settings(), extraDevices, virtualLinkPath);
    CAlsaBeeper beeper;
    // Reads the settings as it starts; what cannot be read keeps its default.
    CTrevanoDlg dialog(settings.Settings(), ports, beeper);
    connect(&dialog, &CTrevanoDlg::aboutRequested, &dialog, [&dialog] {
        CAboutDlg about(&dialog);
        about.exec();
    });
    // A session that ends closes the window as its exit button does, so the settings are saved.
    CSignalWatcher endOfSession{SIGINT, SIGTERM, SIGHUP};
    connect(&endOfSession, &CSignalWatcher::received, &dialog, &QDialog::reject);
    dialog.exec();
    settings.ReportSave();
    return 0;
}
