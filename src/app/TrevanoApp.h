#pragma once

#include <QApplication>
#include <QStringList>

// The window's application: settings names, the program's icon, and the operator window.
class CTrevanoApp : public QApplication {
    Q_OBJECT

public:
    CTrevanoApp(int& argc, char** argv);
    // Shows the operator window until it closes. Its port list holds the machine's serial ports,
    // `extraDevices` and the virtual port.
    int Run(const QStringList& extraDevices);
};
