#pragma once

#include <QApplication>

#include "app/CommandLine.h"

// The window's application: settings names, the program's icon, and the operator window.
class CTrevanoApp : public QApplication {
    Q_OBJECT

public:
    CTrevanoApp(int& argc, char** argv);
    // Shows the operator window until it closes; returns the exit code. Its port list holds the
    // machine's serial ports, the devices of `options` and the virtual port; a control socket and
    // a scenario steer its simulator when `options` asks for them.
    int Run(const CommandLine& options);
};
