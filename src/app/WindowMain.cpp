// The window module's entry, called by the program once it knows a window is wanted.
#include <QCoreApplication>
#include <QStringList>
#include <QtGlobal>
#include <string>
#include <type_traits>
#include <vector>

#include "app/StartArguments.h"
#include "app/TrevanoApp.h"
#include "app/WindowModule.h"

// The one name the module exports; everything else in it stays hidden.
extern "C" Q_DECL_EXPORT int TrevanoRunWindow(int& argc, char** argv, const std::string& program) {
    CTrevanoApp app(argc, argv);
    // Qt has taken its own options out of the arguments by now. UTF-8, as the command line is
    // read everywhere else (on Windows from the wide command line, not the ANSI code page).
    std::vector<std::string> args;
    for (const QString& arg : QCoreApplication::arguments().mid(1)) {
        args.push_back(arg.toStdString());
    }
    const ParsedCommandLine parsed = ParseArguments(args);
    if (!parsed.error.empty()) {
        return ReportUsageError(program, parsed.error);
    }
    return app.Run(parsed.options);
}

static_assert(std::is_same_v<decltype(&TrevanoRunWindow), RunWindowEntry>);
