#include "station/qt/Station.h"

#include <QFile>
#include <optional>

#include "serial/qt/PortLookup.h"

CStation::CStation(const IPortLookup& ports, IOperationLog& log, IBeeper& beeper,
                   std::uint32_t seed, std::int32_t tickMs, QObject* parent)
    : QObject(parent),
      m_log(log),
      m_ports(ports),
      m_serial(ports),
      m_steering(m_serial, log, m_clock, seed),
      m_engine(EngineLinks{m_steering.Line(), log, m_clock, beeper, *this, m_random}) {
    m_random.Seed(seed);
    m_steering.Attach(m_engine, *this, tickMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &CStation::Tick);
    connect(&m_serial, &CKeskSerial::deviceLost, this, &CStation::OnDeviceLost);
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
        emit comeBackFailed(reason);
    });
}

OpenAttempt CStation::Open(const NumberedPort& port, const ShowMessage& showMessage) {
    return OpenPortNumber(port.number, m_engine, m_steering.Line(), m_log, Notify(), showMessage);
}

OpenAttempt CStation::OpenEntry(std::string_view entry, const ShowMessage& showMessage) {
    return OpenPortEntry(entry, m_engine, m_steering.Line(), m_log, Notify(), showMessage);
}

SerialNotify CStation::Notify() {
    return [this](std::uint32_t eventWord) { m_engine.OnSerialEvent(eventWord); };
}

void CStation::Close() { ClosePort(m_steering.Line(), m_log); }

void CStation::StartTicking() {
    if (!m_stopped && !Controller().Paused()) {
        m_timer.start();
    }
}

void CStation::Tick() {
    Controller().Tick();
    emit ticked();
}

void CStation::Stop() {
    m_stopped = true;
    m_timer.stop();
    m_steering.FlushReplies();
    if (m_serial.IsOpen()) {
        Close();
    }
}

void CStation::PostMeasureClick() { emit measureClickPosted(); }

void CStation::SetTicking(bool ticking) {
    if (!ticking) {
        m_timer.stop();
    } else if (!m_stopped) {
        m_timer.start();
    }
}

void CStation::SetTickPeriod(std::int32_t ms) { m_timer.setInterval(ms); }

bool CStation::HangUp(std::int32_t seconds, std::string& reason) {
    if (!m_serial.HangUp(seconds)) {
        reason = "the port is not open";
        return false;
    }
    return true;
}

PortState CStation::Port() const {
    PortState state;
    if (m_serial.IsOpen()) {
        if (const std::optional<NumberedPort> port = m_ports.Find(m_serial.PortNumber())) {
            state.path = QFile::encodeName(port->path).toStdString();
        }
    }
    state.open = m_serial.IsOpen() && !m_serial.IsHungUp();
    return state;
}

void CStation::OnDeviceLost() {
    m_log.AppendLog(std::string(kDeviceLostText));
    emit portLost();
}
