/*
 * Builds one simulator run and links its parts. What the engine writes passes through the faults,
 * the pacing and the line check before it reaches the serial port; in the shadow role the engine
 * gets m_shadow as both port and log instead. The serial port's signals update the line check, the
 * traffic summary and the controller, and are passed on to the owner. The controller steers the
 * tick timer and the port through the private interfaces, and settled expectations collect in
 * m_outcomes for the report. The station's own events are built only while somebody follows them.
 */
#include "station/qt/Station.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <charconv>
#include <optional>
#include <utility>

#include "engine/ErgoModels.h"
#include "output/JUnitReport.h"
#include "output/ReportFile.h"
#include "serial/qt/PortLookup.h"

namespace {
// The faults' seed, apart from the simulator's.
std::uint32_t FaultSeed(std::uint32_t seed) { return seed ^ 0x9E3779B9u; }
}  // namespace

CStation::CStation(const IPortLookup& ports, IOperationLog& log, IBeeper& beeper,
                   std::uint32_t seed, std::int32_t tickMs, EngineRole role, QObject* parent)
    : QObject(parent),
      m_seed(seed),
      m_events(log, [this] { return Stamp(); }),
      m_log(m_events),
      m_ports(ports),
      m_serial(ports),
      m_lineCheck(m_serial, m_events, m_clock),
      m_pacedLine(m_lineCheck, m_events, m_clock, m_wireTimer),
      m_line(m_pacedLine, m_events, m_clock, m_faultRandom, m_loopTimer),
      m_shadow(m_line, m_events),
      m_engine(role == EngineRole::Shadow
                   ? EngineLinks{m_shadow, m_shadow, m_clock, beeper, *this, m_random}
                   : EngineLinks{m_line, m_events, m_clock, beeper, *this, m_random}),
      m_controller(m_engine, m_line, m_events, m_clock, RunLinks{*this, *this, *this}, tickMs,
                   m_loopTimer) {
    m_random.Seed(seed);
    // Both generators start from the one seed, so a run with the same seed repeats the start of
    // its faults as well as that of its simulation. Since each has its own state, a draw for a
    // fault doesn't shift the simulator's next value.
    m_faultRandom.Seed(FaultSeed(seed));
    m_controller.UseStationLine(m_lineCheck, m_pacedLine);
    if (role == EngineRole::Shadow) {
        m_controller.TakeValuesFromDevice();
    }
    m_timer.SetPeriod(tickMs);
    connect(&m_timer, &CTickTimer::fired, this, &CStation::Tick);
    connect(&m_serial, &CKeskSerial::deviceLost, this, &CStation::OnDeviceLost);
    connect(&m_serial, &CKeskSerial::cameBack, this, [this] {
        if (m_summarising) {
            m_traffic.PortBack(Moment());
        }
        PortEvent("back");
    });
    connect(&m_serial, &CKeskSerial::stationLineSeen, this,
            [this](std::int32_t baud, bool twoStopBits) {
                m_lineCheck.StationLineSeen(SeenLine{baud, twoStopBits});
            });
    // The order matters to listeners: the line check and the traffic summary take the change
    // first, so whatever the controller starts on it finds them up to date, and the owner's signal
    // comes last.
    connect(&m_serial, &CKeskSerial::stationPortChanged, this, [this](bool open) {
        if (open) {
            m_lineCheck.StationOpened();
        } else {
            m_lineCheck.StationClosed();
        }
        if (m_summarising) {
            if (open) {
                m_traffic.StationOpened(Moment());
            } else {
                m_traffic.StationClosed();
            }
        }
        if (m_events.Followed()) {
            m_events.Emit(CJsonLine("station", Stamp()).Text("state", open ? "opened" : "closed"));
        }
        if (open) {
            Controller().StationOpened();
        } else {
            Controller().StationClosed();
        }
        // The flag is cleared before the signal goes out, because StartTicking refuses while it is
        // set and the owner starts the tick from this signal. Clearing it also keeps a later
        // reopening from emitting the signal again.
        if (open && std::exchange(m_waitingForStation, false)) {
            emit stationFirstOpened();
        }
        emit stationPortChanged(open);
    });
    // From the event loop, after the command that asked for it; ignored while the port is closed,
    // as the window's measurement button is then.
    connect(
        this, &CStation::measureClickPosted, this,
        [this] {
            if (m_serial.IsOpen()) {
                m_engine.OnBnClickedMeasureBp();
            }
        },
        Qt::QueuedConnection);
    connect(&m_serial, &CKeskSerial::comeBackFailed, this, [this](const QString& reason) {
        m_log.AppendLog(std::string(kDeviceLostText));
        PortEvent("lost");
        emit comeBackFailed(reason);
    });
}

// The socket's callbacks use the controller and the event log, so it is closed here, while all
// members still exist.
CStation::~CStation() {
    if (m_socket) {
        m_socket->Close();
    }
}

bool CStation::Listen(const QString& path, QString& error) {
    // The reply is complete before the hook runs, so nothing the hook does can change its text.
    m_socket = std::make_unique<CControlSocket>([this](const std::string& line) {
        std::string reply = m_controller.Execute(line, SourceOfKind("socket")).ReplyLine();
        if (m_beforeReply) {
            m_beforeReply();
        }
        return reply;
    });
    m_socket->SetStream(
        "events",
        [this](StreamPush push) {
            // Each follower gets its own id, and the returned function ends just that one
            // subscription.
            const int id = m_events.Follow(std::move(push));
            return [this, id] { m_events.Unfollow(id); };
        },
        [this] {
            static_assert(CControlSessions::kPauseAtPendingBytes == 65536, "the reason names it");
            return CJsonLine("dropped", Stamp())
                .Text("reason", "more than 65536 bytes of events not read")
                .Line();
        });
    // After a failure the pointer is empty again, so EndRun and the destructor see that there is
    // no socket to flush or close.
    if (!m_socket->Listen(path, &error)) {
        m_socket.reset();
        return false;
    }
    return true;
}

OpenAttempt CStation::Open(const NumberedPort& port, const ShowMessage& showMessage) {
    const OpenAttempt attempt =
        OpenPortNumber(port.number, m_engine, m_line, m_log, Notify(), showMessage);
    if (attempt == OpenAttempt::Opened) {
        PortOpened();
    }
    return attempt;
}

OpenAttempt CStation::OpenEntry(std::string_view entry, const ShowMessage& showMessage) {
    const OpenAttempt attempt =
        OpenPortEntry(entry, m_engine, m_line, m_log, Notify(), showMessage);
    if (attempt == OpenAttempt::Opened) {
        PortOpened();
    }
    return attempt;
}

void CStation::SummariseTraffic() {
    m_summarising = true;
    // Moment() is read as each record arrives, so the summary counts it at the tick and time of
    // its arrival.
    m_events.ReadRecords(
        [this](const LogRecord& record) { m_trafficFeed.Record(record, Moment()); });
}

std::string CStation::TrafficSummary() const {
    if (!m_summarising) {
        return "";
    }
    // The comparison is there only when a tap or a replay has registered its tally through
    // CompareWithBike.
    return m_traffic.Text() + (m_fidelity != nullptr ? m_fidelity->Text() : "");
}

void CStation::PortOpened() { PortEvent("opened"); }

bool CStation::StreamEvents(const std::string& path, const CJsonLine& runLine, std::string& error) {
    if (!m_eventFile.Open(path, error)) {
        return false;
    }
    // The run line is written before the file is joined to the event log, which makes it the first
    // line, ahead of every event.
    m_eventFile.Event(runLine.Line());
    m_events.Record(m_eventFile);
    // One wake-up of the file's writer for all that an event of the loop brought.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { m_eventFile.HandOn(); });
    return true;
}

SerialNotify CStation::Notify() {
    return [this](std::uint32_t eventWord) { m_engine.OnSerialEvent(eventWord); };
}

void CStation::Close() {
    // Closing may fail, so the port is asked afterwards, and the "closed" event is sent only if it
    // really is closed.
    ClosePort(m_line, m_log);
    if (!m_serial.IsOpen()) {
        PortEvent("closed");
    }
}

void CStation::StartTicking() {
    // Unlike SetTicking, this also respects a pause, so an owner can call it without undoing one.
    if (!m_stopped && !m_waitingForStation && !Controller().Paused()) {
        m_timer.Start();
    }
}

void CStation::Tick() {
    Controller().Tick();
    // The end of a measurement is looked for before the signal, so its event is out by the time
    // the owner reacts to the tick.
    SeeMeasurementEnd();
    emit ticked();
}

void CStation::ValuesChanged() {
    SeeMeasurementEnd();
    emit valuesChanged();
}

void CStation::SeeMeasurementEnd() {
    const bool measuring = m_engine.m_nBpState != 0;
    // The exchange comes first in the condition, so the state is kept up even with no follower,
    // and one who joins later gets no event for an old measurement. If m_nBpState goes from 2 to
    // 0, the first look finds true before and false now and sends the event; the next finds false
    // before and sends none.
    if (std::exchange(m_measuring, measuring) && !measuring && m_events.Followed()) {
        m_events.Emit(CJsonLine("measurement", Stamp())
                          .Number("systolic", m_engine.m_nSystolic)
                          .Number("diastolic", m_engine.m_nDiastolic));
    }
}

void CStation::EndRun() {
    // The flag is set before the expectations are settled, so nothing that their outcome sets off
    // can start the tick again, and a second call doesn't settle them twice. Settling also comes
    // before the flush below, so that the "expect" events are among what the clients are still
    // sent.
    if (!std::exchange(m_stopped, true)) {
        Controller().EndExpectations();
    }
    m_timer.Stop();
    if (m_socket) {
        m_socket->FlushAll();
    }
}

void CStation::Stop() {
    EndRun();
    if (m_serial.IsOpen()) {
        Close();
    }
}

void CStation::PostMeasureClick() { emit measureClickPosted(); }

void CStation::SetTicking(bool ticking) {
    // Stopping is obeyed in every state. Starting is refused once the run has ended or while the
    // station is awaited, which is how `resume` can't get round either of them.
    if (!ticking) {
        m_timer.Stop();
    } else if (!m_stopped && !m_waitingForStation) {
        m_timer.Start();
    }
}

void CStation::SetTickPeriod(std::int32_t ms) { m_timer.SetPeriod(ms); }

bool CStation::HangUp(std::int32_t seconds, std::string& reason) {
    if (!m_serial.HangUp(seconds)) {
        reason = "the port is not open";
        return false;
    }
    PortEvent("hung up");
    return true;
}

PortState CStation::Port() const {
    PortState state;
    if (m_serial.IsOpen()) {
        if (const std::optional<NumberedPort> port = m_ports.Find(m_serial.PortNumber())) {
            state.path = QFile::encodeName(port->path).toStdString();
        }
    }
    // A port that is open but hung up still gives its path, with `open` false. `device` stays true
    // through a hang-up, as it asks only whether the port is open and not virtual. When the lookup
    // no longer finds the number, the path stays empty and `device` keeps its default.
    state.open = m_serial.IsOpen() && !m_serial.IsHungUp();
    if (const std::optional<NumberedPort> port = m_ports.Find(m_serial.PortNumber())) {
        state.device = m_serial.IsOpen() && !port->isVirtual;
    }
    return state;
}

void CStation::OnDeviceLost() {
    m_log.AppendLog(std::string(kDeviceLostText));
    PortEvent("lost");
    emit portLost();
}

EventStamp CStation::Stamp() {
    // The milliseconds and the tick come from a single look, so they belong together in the stamp.
    const CTrafficSummary::When now = Moment();
    return EventStamp{IsoLocalTime(std::chrono::system_clock::now()), now.ms, now.tick};
}

CTrafficSummary::When CStation::Moment() {
    // The steady clock keeps the elapsed time from jumping when the system's time is set. The cast
    // cuts off fractions: 1999.9 ms counts as 1999.
    const auto since = std::chrono::steady_clock::now() - m_started;
    return {m_controller.Ticks(),
            std::chrono::duration_cast<std::chrono::milliseconds>(since).count()};
}

void CStation::ExpectationSettled(const ExpectationOutcome& outcome) {
    if (m_events.Followed()) {
        CJsonLine event("expect", Stamp());
        event.Text("expectation", outcome.expectation)
            .Text("source", outcome.source.kind)
            .Text("where", outcome.source.where)
            .Text("outcome", outcome.passed ? "passed" : "failed");
        if (!outcome.passed) {
            event.Text("reason", outcome.reason);
        }
        m_events.Emit(event.Number("elapsed_ms", static_cast<std::int64_t>(outcome.elapsedMs)));
    }
    // Every outcome is kept, followed or not, because WriteReport builds its cases from this list.
    m_outcomes.push_back(outcome);
}

std::string CStation::EventLoss() {
    // Draining comes first, so that a loss while the last events are written is told too.
    m_eventFile.Drain();
    return m_eventFile.LossText();
}

bool CStation::WriteReport(const std::string& path, std::string& error) {
    const std::int32_t model = m_engine.m_nModel;
    // A model number outside the table gives the report an empty name instead of reading past the
    // table's end.
    const bool known = model >= 0 && model < static_cast<std::int32_t>(g_ergoModels.size());
    const ExpectationTally tally = Controller().Expectations();
    ReportRun run{known ? std::string(g_ergoModels[static_cast<std::size_t>(model)].name) : "",
                  m_seed,
                  Controller().TickMs(),
                  "Expectations: " + std::to_string(tally.passed) + " passed, " +
                      std::to_string(tally.failed) + " failed, " + std::to_string(tally.waiting) +
                      " waiting\n" + TrafficSummary(),
                  m_startedAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString(),
                  QSysInfo::machineHostName().toStdString()};
    const std::string workingFolder = QDir::currentPath().toStdString();
    std::vector<ReportCase> cases;
    for (const ExpectationOutcome& outcome : m_outcomes) {
        const CommandSource& source = outcome.source;
        // The reference is good only until the next emplace_back, which may move the vector, so it
        // is used within this pass alone. Sources other than a scenario keep their kind and the
        // bare expectation set here.
        ReportCase& c =
            cases.emplace_back(ReportCase{source.kind, outcome.expectation, source.kind,
                                          outcome.passed, outcome.reason, outcome.elapsedMs});
        if (source.kind == "scenario") {
            // "FILE:LINE"; the suite is the file.
            const std::size_t colon = source.where.rfind(':');
            const std::string file = source.where.substr(0, colon);
            c.suite = ScenarioSuiteName(file, workingFolder);
            c.className = ScenarioClassName(file, workingFolder);
            int line = 0;
            // If no number can be read here, `line` stays 0. Without a colon, npos + 1 wraps to 0,
            // so the parse starts at the beginning of the text and stays within it.
            std::from_chars(source.where.data() + colon + 1,
                            source.where.data() + source.where.size(), line);
            c.name = ScenarioCaseName(outcome.expectation, line);
        }
    }
    return ReplaceFile(path, JUnitXml(run, cases), error);
}

void CStation::PortEvent(std::string_view what) {
    if (m_events.Followed()) {
        m_events.Emit(CJsonLine("port", Stamp()).Text("state", what));
    }
}

// The event has the same name as the station side's port events, so a reader must look at `side`
// to tell them apart; PortEvent leaves that field out.
void CStation::BikePortEvent(std::string_view what) {
    if (m_events.Followed()) {
        m_events.Emit(CJsonLine("port", Stamp()).Text("state", what).Text("side", "bike"));
    }
}
