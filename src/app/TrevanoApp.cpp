#include "app/TrevanoApp.h"

#include <QSettings>
#include <csignal>
#include <cstdio>

#include "app/AboutDlg.h"
#include "app/AlsaBeeper.h"
#include "app/SettingsLock.h"
#include "app/SignalWatcher.h"
#include "serial/qt/PortCatalog.h"
#include "serial/qt/VirtualPort.h"
#include "ui/ProgramIcon.h"
#include "ui/TrevanoDlg.h"

namespace {
// Settings that do not stick get a reason on standard error; the window itself goes on.
void ComplainAboutSettings(const QSettings& settings, const QString& failure) {
    const QString reason = settings.status() == QSettings::FormatError
                               ? QStringLiteral("not a settings file")
                               : QStringLiteral("no access");
    const QString line = QCoreApplication::applicationName() + QStringLiteral(": ") +
                         failure.arg(settings.fileName(), reason) + QLatin1Char('\n');
    std::fputs(line.toLocal8Bit().constData(), stderr);
}
}  // namespace

// The settings live at organisation / executable base name, which is Qt's default application
// name, as the original registry key did.
CTrevanoApp::CTrevanoApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(QStringLiteral("应用程序向导生成的本地应用程序"));
    setDesktopFileName(QStringLiteral("trevano"));
    setWindowIcon(ProgramIcon());
}

int CTrevanoApp::Run(const QStringList& extraDevices) {
    QSettings settings;
    ReleaseStaleSettingsLock(settings);
    CPortCatalog ports(settings, extraDevices, CVirtualPort::DefaultLinkPath());
    CAlsaBeeper beeper;
    // Reads the settings as it starts; what cannot be read keeps its default.
    CTrevanoDlg dialog(settings, ports, beeper);
    const bool readOk = settings.status() == QSettings::NoError;
    if (!readOk) {
        ComplainAboutSettings(settings, QStringLiteral("cannot read the settings in %1: %2; what "
                                                       "cannot be read keeps its default"));
    }
    connect(&dialog, &CTrevanoDlg::aboutRequested, &dialog, [&dialog] {
        CAboutDlg about(&dialog);
        about.exec();
    });
    // A session that ends closes the window as its exit button does, so the settings are saved.
    CSignalWatcher endOfSession{SIGINT, SIGTERM};
    connect(&endOfSession, &CSignalWatcher::received, &dialog, &QDialog::reject);
    dialog.exec();
    // The status keeps the first error, so a failed save shows only after a good read.
    if (readOk && settings.status() != QSettings::NoError) {
        ComplainAboutSettings(settings, QStringLiteral("cannot save the settings in %1: %2"));
    }
    return 0;
}
