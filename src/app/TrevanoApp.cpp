#include "app/TrevanoApp.h"

#include <QSettings>

#include "app/AboutDlg.h"
#include "app/AlsaBeeper.h"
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
    CAlsaBeeper beeper;
    CTrevanoDlg dialog(settings, beeper, extraDevices);
    connect(&dialog, &CTrevanoDlg::aboutRequested, &dialog, [&dialog] {
        CAboutDlg about(&dialog);
        about.exec();
    });
    dialog.exec();
    return 0;
}
