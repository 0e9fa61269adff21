#include "app/TrevanoApp.h"

#include <QSettings>

#include "app/AboutDlg.h"
#include "app/AlsaBeeper.h"
#include "serial/qt/PortCatalog.h"
#include "serial/qt/VirtualPort.h"
#include "ui/ProgramIcon.h"
#include "ui/TrevanoDlg.h"

// The settings live at organisation / executable base name, which is Qt's default application
// name, as the original registry key did.
CTrevanoApp::CTrevanoApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(QStringLiteral("应用程序向导生成的本地应用程序"));
    setDesktopFileName(QStringLiteral("trevano"));
    setWindowIcon(ProgramIcon());
}

int CTrevanoApp::Run(const QStringList& extraDevices) {
    QSettings settings;
    CPortCatalog ports(settings, extraDevices, CVirtualPort::DefaultLinkPath());
    CAlsaBeeper beeper;
    CTrevanoDlg dialog(settings, ports, beeper);
    connect(&dialog, &CTrevanoDlg::aboutRequested, &dialog, [&dialog] {
        CAboutDlg about(&dialog);
        about.exec();
    });
    dialog.exec();
    return 0;
}
