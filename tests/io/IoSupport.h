#pragma once

// Real pseudo-terminals around the real serial component: a socat pair, a station end, and the
// engine wired to CKeskSerial as its owners wire it.

#include <QProcess>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

#include "serial/PortConnection.h"
#include "serial/qt/KeskSerial.h"
#include "serial/qt/PortCatalog.h"
#include "unit/EngineFixture.h"

inline constexpr int kWaitMs = 5000;

// Runs the event loop until `done` holds or `timeoutMs` passed; returns `done()`.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs);

// Processor time this process has used so far, in milliseconds.
double CpuMilliseconds();

// Two linked pseudo-terminals made by socat, reachable by the links `ours` and `station`.
class SocatPair {
public:
    explicit SocatPair(const QString& dir);
    ~SocatPair();
    bool Started() const { return m_started; }
    // Ends socat abruptly, as when the device goes away.
    void Kill();

    QString ours;
    QString station;

private:
    QProcess m_socat;
    bool m_started = false;
};

// The station's end of a line: raw, non-blocking, read while the event loop runs.
class Station {
public:
    Station() = default;
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Opens the line and, when `makeRaw`, sets it raw as a station program would.
    bool Open(const QString& path, bool makeRaw = true);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    bool Send(const std::string& bytes);
    // Reads until a CR has arrived or the time is up; returns what arrived.
    std::string ReadReply(int timeoutMs = kWaitMs);
    // What waits right now, without waiting.
    std::string ReadWaiting();

private:
    int m_fd = -1;
};

// The engine on a real CKeskSerial, with a catalog over settings in a temporary directory.
// `lost` counts the component's loss reports; each is logged as the owners do.
class LinkedEngine {
public:
    LinkedEngine(const QString& dir, QStringList extraDevices, QString virtualLinkPath);

    // The entry of the port list for `path`, as the operator would pick it, and its number.
    std::string EntryFor(const QString& path);
    std::int32_t NumberFor(const QString& path);
    OpenAttempt OpenEntry(const std::string& entry);
    OpenAttempt OpenPath(const QString& path) { return OpenEntry(EntryFor(path)); }
    // Asks with `command` and waits for the reply that ends with a CR.
    std::string Ask(Station& station, const std::string& command);
    std::size_t SendLines() const;

    QSettings settings;
    CPortCatalog catalog;
    CKeskSerial serial;
    CapturingLog log;
    FixedClock clock;
    RecordingBeeper beeper;
    QueuedClicks clicks;
    ScriptedRandom random;
    CSimulator engine{EngineLinks{serial, log, clock, beeper, clicks, random}};
    int lost = 0;
};

// The descriptor this process holds on the terminal that `path` leads to; -1 when none.
int OwnDescriptorFor(const QString& path);

// Those of `settings` ("cs8", "-parenb", "speed 2400 baud") that the output of `stty -a` lacks.
QStringList MissingSettings(const QString& stty, const QStringList& settings);
// The settings of a raw 8N1 line at `baud`.
QStringList Raw8N1(int baud);

// `stty -a` run on descriptor `fd` of this process (its standard input), as the station's view
// of the line would show it.
QString SttyOn(int fd);
