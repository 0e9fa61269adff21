#include "app/TrevanoApp.h"

#include "app/AboutDlg.h"
#include "app/Beeper.h"
#include "app/SettingsFile.h"
#include "app/SignalWatcher.h"
#include "app/StationStart.h"
#include "app/StderrMessage.h"
#include "control/ScenarioRun.h"
#include "serial/qt/PortCatalog.h"
#include "serial/qt/PortChannel.h"
#include "ui/ProgramIcon.h"
#include "ui/TrevanoDlg.h"
#include "ui/WindowLanguage.h"

CTrevanoApp::CTrevanoApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(QString::fromUtf8(kSettingsOrganisation));
    setDesktopFileName(QStringLiteral("trevano"));
    setWindowIcon(ProgramIcon());
}

int CTrevanoApp::Run(const CommandLine& options) {
    ParsedScenario scenario;
    if (const int refused = LoadScenarioOption(options, scenario); refused != kExitOk) {
        return refused;
    }
    QStringList extraDevices;
    for (const std::string& device : options.devices) {
        extraDevices.append(QString::fromStdString(device));
    }
    CWindowSettings settings;
    const CWindowTranslation translation(ChosenLanguage(
        options.language ? LanguageNamed(*options.language) : std::nullopt, settings.Settings()));
    if (translation.Failed()) {
        SayOnStderr(
            QStringLiteral("the English texts could not be loaded: the window stays Chinese"));
    }
    const QString virtualLinkPath = DefaultVirtualLinkPath();
#ifndef _WIN32
    // Windows has no pseudo-terminals, so no virtual port to miss there.
    if (virtualLinkPath.isEmpty()) {
        SayOnStderr(
            QStringLiteral("no private runtime folder ($XDG_RUNTIME_DIR is not set or not "
                           "usable): the list offers no virtual port"));
    }
#endif
    CPortCatalog ports(settings.Settings(), extraDevices, virtualLinkPath);
    CBeeper beeper;
    // Reads the settings as it starts; what cannot be read keeps its default.
    CTrevanoDlg dialog(settings.Settings(), ports, beeper);
    CStation& station = dialog.Station();
    station.Engine().UseRider(options.physio);
    if (const int refused = StartOptions(station, options); refused != kExitOk) {
        return refused;
    }
    // The operator opens the port: in the window the timed lines count from the start.
    RunUntimedScenarioLines(station.Controller(), scenario);
    StartScenarioTimeline(station.Controller(), scenario);
    connect(&dialog, &CTrevanoDlg::aboutRequested, &dialog, [&dialog] {
        CAboutDlg about(&dialog);
        about.exec();
    });
    // A session that ends closes the window as its exit button does, so the settings are saved
    // and the run ends as it does then.
    CSignalWatcher endOfSession;
    connect(&endOfSession, &CSignalWatcher::received, &dialog, &QDialog::reject);
    dialog.exec();
    const int exitCode = EndRunOptions(station, options, kExitOk);
    settings.ReportSave();
    return exitCode;
}
