/*
 * Joins the layers of the serial line, the controller, the control socket and scenarios, and
 * supplies the two event-loop timers they wait on. What is written to m_line goes on through
 * m_pacedLine and m_lineCheck to the port. Attach has to come before any control or scenario line
 * runs, since those use m_controller untested. SetEventStream takes effect at the next Listen.
 */
#include "control/qt/Steering.h"

#include <QTimer>
#include <utility>

#include "control/qt/ScenarioFile.h"

CQtReplyTimer::CQtReplyTimer() {
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { RunDue(); });
}

std::uint64_t CQtReplyTimer::NowMs() const { return static_cast<std::uint64_t>(m_clock.elapsed()); }

void CQtReplyTimer::RunAfter(std::uint32_t delayMs, std::function<void()> task) {
    m_tasks.emplace(NowMs() + delayMs, std::move(task));
    Arm();
}

void CQtReplyTimer::RunDue() {
    while (!m_tasks.empty() && m_tasks.begin()->first <= NowMs()) {
        // Removed before it runs, because the task may add another through RunAfter.
        const std::function<void()> task = std::move(m_tasks.begin()->second);
        m_tasks.erase(m_tasks.begin());
        task();
    }
    Arm();
}

void CQtReplyTimer::Arm() {
    if (m_tasks.empty()) {
        m_timer.stop();
        return;
    }
    const std::uint64_t now = NowMs();
    const std::uint64_t due = m_tasks.begin()->first;
    // An overdue task gives 0, not a wrapped unsigned difference.
    m_timer.start(static_cast<int>(due > now ? due - now : 0));
}

CQtWireTimer::CQtWireTimer() {
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const std::function<void()> task = std::move(m_task);
        // Emptied before the task runs, so that a wake-up the task sets through WakeAt is not
        // wiped afterwards.
        m_task = nullptr;
        if (task) {
            task();
        }
    });
}

std::uint64_t CQtWireTimer::NowUs() const {
    return static_cast<std::uint64_t>(m_clock.nsecsElapsed() / 1000);
}

void CQtWireTimer::WakeAt(std::uint64_t dueUs, std::function<void()> task) {
    constexpr std::uint64_t kUsPerMs = 1000;
    // Only one wake-up is held: a new call replaces the task and restarts the timer.
    m_task = std::move(task);
    const std::uint64_t now = NowUs();
    // Rounded up: a byte never reaches the station before its time.
    const std::uint64_t ms = dueUs > now ? (dueUs - now + kUsPerMs - 1) / kUsPerMs : 0;
    m_timer.start(static_cast<int>(ms));
}

// XOR with a non-zero constant keeps different seeds different and never gives back the seed
// itself.
std::uint32_t FaultSeed(std::uint32_t seed) { return seed ^ 0x9E3779B9u; }

CSteering::CSteering(CSerial& port, IOperationLog& log, const IClock& clock, std::uint32_t seed)
    : m_log(log),
      m_clock(clock),
      m_lineCheck(port, log, clock),
      m_pacedLine(m_lineCheck, log, clock, m_wireTimer),
      m_line(m_pacedLine, log, clock, m_random, m_timer) {
    m_random.Seed(FaultSeed(seed));
}

CSteering::~CSteering() {
    // Closed here because m_beforeReply and the stream callbacks are declared after m_socket and
    // would otherwise be destroyed before it.
    if (m_socket) {
        m_socket->Close();
    }
}

void CSteering::Attach(CSimulator& engine, IRunControl& run, std::int32_t tickMs) {
    m_controller =
        std::make_unique<CController>(engine, m_line, m_log, m_clock, run, tickMs, m_timer);
    m_controller->UseStationLine(m_lineCheck, m_pacedLine);
}

bool CSteering::Listen(const QString& path, QString& error) {
    // The assignment destroys an earlier socket, which closes it and frees its path before the new
    // one listens.
    m_socket = std::make_unique<CControlSocket>([this](const std::string& line) {
        std::string reply = m_controller->Execute(line, SourceOfKind("socket")).ReplyLine();
        if (m_beforeReply) {
            m_beforeReply();
        }
        return reply;
    });
    if (m_eventStream) {
        m_socket->SetStream("events", m_eventStream, m_eventDropped);
    }
    if (!m_socket->Listen(path, &error)) {
        m_socket.reset();
        return false;
    }
    return true;
}

void CSteering::FlushReplies() {
    if (m_socket) {
        m_socket->FlushAll();
    }
}

ParsedScenario CSteering::LoadScenario(const std::string& path) {
    ScenarioFileText file = ReadScenarioFile(path);
    if (!file.error.empty()) {
        return {{}, std::move(file.error), path};
    }
    return ParseScenario(file.content, path);
}

void CSteering::RunUntimedLines(const ParsedScenario& scenario) {
    for (const ScenarioLine& line : scenario.lines) {
        if (!line.atTick) {
            m_controller->RunScenarioLine(line, scenario.file);
        }
    }
}

void CSteering::StartTimeline(const ParsedScenario& scenario) {
    m_controller->StartTimeline(CScenarioTimeline(scenario.lines), scenario.file);
}
