#include "app/TrevanoApp.h"

#include <csignal>
#include <cstdio>

#include "app/AboutDlg.h"
#include "app/AlsaBeeper.h"
#include "app/SettingsFile.h"
#include "app/SignalWatcher.h"
#include "app/StderrMessage.h"
#include "engine/LogEscape.h"
#include "serial/qt/PortCatalog.h"
#include "serial/qt/VirtualPort.h"
#include "ui/ProgramIcon.h"
#include "ui/TrevanoDlg.h"

CTrevanoApp::CTrevanoApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(QString::fromUtf8(kSettingsOrganisation));
    setDesktopFileName(QStringLiteral("trevano"));
    setWindowIcon(ProgramIcon());
}

int CTrevanoApp::Run(const CommandLine& options) {
    ParsedScenario scenario;
    if (options.scenarioPath) {
        scenario = CSteering::LoadScenario(*options.scenarioPath);
        if (!scenario.error.empty()) {
            std::fputs((EscapeLogLine(scenario.error) + "\n").c_str(), stderr);
            return kExitUsage;
        }
    }
    QStringList extraDevices;
    for (const std::string& device : options.devices) {
        extraDevices.append(QString::fromLocal8Bit(device));
    }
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
    dialog.Engine().UseRider(options.physio);
    if (options.controlPath) {
        QString error;
        if (!dialog.Steering().Listen(QString::fromLocal8Bit(*options.controlPath), error)) {
            SayOnStderr(error);
            return kExitFailure;
        }
    }
    // The operator opens the port: in the window the timed lines count from the start.
    dialog.Steering().RunUntimedLines(scenario);
    dialog.Steering().StartTimeline(scenario);
    connect(&dialog, &CTrevanoDlg::aboutRequested, &dialog, [&dialog] {
        CAboutDlg about(&dialog);
        about.exec();
    });
    // A session that ends closes the window as its exit button does, so the settings are saved.
    CSignalWatcher endOfSession{SIGINT, SIGTERM, SIGHUP};
    connect(&endOfSession, &CSignalWatcher::received, &dialog, &QDialog::reject);
    dialog.exec();
    dialog.Steering().FlushReplies();
    settings.ReportSave();
    return kExitOk;
}
