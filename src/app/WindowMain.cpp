// The window module's entry, called by the program once it knows a window is wanted.
#include <QCoreApplication>
#include <QStringList>
#include <string>
#include <type_traits>
#include <vector>

#include "app/StartArguments.h"
#include "app/TrevanoApp.h"
#include "app/WindowModule.h"

extern "C" __attribute__((visibility("default"))) int TrevanoRunWindow(int& argc, char** argv,
                                                                       const std::string& program) {
    CTrevanoApp app(argc, argv);
    // Qt has taken its own options out of the arguments by now.
    std::vector<std::string> args;
    for (const QString& arg : QCoreApplication::arguments().mid(1)) {
        args.push_back(arg.toLocal8Bit().toStdString());
    }
    const ParsedCommandLine parsed = ParseArguments(args);
    if (!parsed.error.empty()) {
        return ReportUsageError(program, parsed.error);
    }
    return app.Run(parsed.options);
}

static_assert(std::is_same_v<decltype(&TrevanoRunWindow), RunWindowEntry>);
