#include "control/ControlSessions.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

static_assert(CControlSessions::kMaxClients == 16 && CControlSessions::kMaxLineBytes == 4096,
              "the refusals below name the limits");
constexpr std::string_view kTooManyClients = "error: too many control clients (at most 16)\n";
constexpr std::string_view kLineTooLong = "error: line longer than 4096 bytes\n";

// The length of a line without its CR, if the CR ends it; `text` may still lack its LF.
std::size_t LineLength(std::string_view text) {
    return !text.empty() && text.back() == '\r' ? text.size() - 1 : text.size();
}

// Hands the connection what it takes now of `outbox`, without waiting; false when it is broken.
bool SendPending(CControlTransport& transport, std::string& outbox) {
    while (!outbox.empty()) {
        const std::optional<std::size_t> taken = transport.Send(outbox);
        if (!taken) {
            return false;
        }
        if (*taken == 0) {
            return true;
        }
        outbox.erase(0, *taken);
    }
    return true;
}

std::string StallError(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    const std::string time =
        ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "error: replies not read for " + time + "\n";
}

}  // namespace

struct CControlSessions::Client {
    std::unique_ptr<CControlTransport> transport;
    bool open = true;
    bool reading = true;
    bool stallRunning = false;  // runs while replies wait; starts again whenever some are taken
    std::string inbox;          // received bytes not yet dropped
    std::size_t ran = 0;        // the first bytes of the inbox, whose lines have run
    std::string outbox;         // replies the connection has not taken yet
    bool inputEnded = false;    // closed once its lines have run and its replies are taken
    bool serving = false;       // its lines are running, perhaps under a nested event loop
    std::function<void()> stopStream;  // set while the client follows the stream

    bool LineWaits() const { return inbox.find('\n', ran) != std::string::npos; }
    bool Paused() const { return outbox.size() >= kPauseAtPendingBytes; }
    bool Ready() const { return open && !serving && !Paused() && LineWaits(); }
    void Read(bool on) {
        reading = on;
        transport->NotifyReadable(on);
    }
};

// Clients dropped while lines are handled stay in the list, closed, until the outermost pass
// ends: the handler may close every session, or run the event loop, under a client's feet.
class CControlSessions::Pass {
public:
    explicit Pass(CControlSessions& sessions) : m_sessions(sessions) { ++m_sessions.m_passes; }
    ~Pass() {
        if (--m_sessions.m_passes == 0) {
            std::erase_if(m_sessions.m_clients, [](const auto& client) { return !client->open; });
        }
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

private:
    CControlSessions& m_sessions;
};

CControlSessions::CControlSessions(ControlHandler handler, std::chrono::milliseconds stallLimit,
                                   std::function<void()> scheduleTurn,
                                   std::function<Clock::time_point()> now)
    : m_handler(std::move(handler)),
      m_stalled(StallError(stallLimit)),
      m_scheduleTurn(std::move(scheduleTurn)),
      m_now(std::move(now)) {}

CControlSessions::~CControlSessions() { CloseAll(); }

void CControlSessions::SetStream(std::string command, StreamStarter starter,
                                 StreamFarewell dropped) {
    m_streamCommand = std::move(command);
    m_streamStarter = std::move(starter);
    m_streamDropped = std::move(dropped);
}

bool CControlSessions::Full() const { return LiveClients() >= kMaxClients; }

void CControlSessions::SeeToDepartedClients() {
    const Pass pass(*this);
    // By index: the handler may run the event loop, which may add clients.
    for (std::size_t i = 0; i < m_clients.size(); ++i) {
        Client& client = *m_clients[i];
        // A client whose lines wait or run is not read from; it is left to its turns.
        if (client.open && client.reading && client.transport->PeerGone()) {
            OnReadable(client);
            // Its place is wanted now: its lines run at once, not in turns.
            while (client.Ready()) {
                Serve(client, Clock::time_point::max());
            }
        }
    }
}

CControlSessions::Client* CControlSessions::Admit(std::unique_ptr<CControlTransport> transport) {
    if (Full()) {
        transport->Send(kTooManyClients);
        transport->Close();
        return nullptr;
    }
    auto client = std::make_unique<Client>();
    client->transport = std::move(transport);
    client->transport->NotifyWritable(false);
    client->Read(true);
    m_clients.push_back(std::move(client));
    return m_clients.back().get();
}

void CControlSessions::OnReadable(Client& client) {
    const Pass pass(*this);
    std::array<char, std::size_t{16} * 1024> buffer{};
    for (std::size_t budget = kReadBudget; budget > 0;) {
        const CControlTransport::Received got =
            client.transport->Receive(std::span(buffer.data(), std::min(buffer.size(), budget)));
        if (got.input == CControlTransport::Input::kSome) {
            budget -= got.bytes;
            client.inbox.append(buffer.data(), got.bytes);
        } else if (got.input == CControlTransport::Input::kEnded) {
            client.inputEnded = true;
            break;
        } else if (got.input == CControlTransport::Input::kNoneYet) {
            break;
        } else {
            Drop(client);
            return;
        }
    }
    Continue(client);
}

void CControlSessions::OnWritable(Client& client) {
    const Pass pass(*this);
    Flush(client);
}

void CControlSessions::OnStalled(Client& client) {
    const Pass pass(*this);
    client.stallRunning = false;
    Refuse(client, m_stalled);
}

void CControlSessions::Continue(Client& client) {
    if (!client.open || client.serving) {
        return;
    }
    if (client.stopStream) {
        // A follower's own lines are not run; its end stops the stream.
        client.inbox.clear();
        client.ran = 0;
        if (client.inputEnded) {
            Drop(client);
        } else {
            client.Read(true);
        }
        return;
    }
    if (client.LineWaits()) {
        client.Read(false);
        if (!client.Paused()) {
            m_scheduleTurn();
        }
        return;
    }
    // Once, not after every turn: a long inbox is not moved again and again.
    client.inbox.erase(0, std::exchange(client.ran, 0));
    if (LineLength(client.inbox) > kMaxLineBytes) {
        Refuse(client, kLineTooLong);
        return;
    }
    if (client.inputEnded) {
        // A half line is dropped unrun; the replies still owed go out first.
        client.Read(false);
        client.inbox.clear();
        if (client.outbox.empty()) {
            Drop(client);
        }
        return;
    }
    client.Read(!client.Paused());
}

void CControlSessions::TakeTurn() {
    const Pass pass(*this);
    const Clock::time_point deadline = m_now() + kTurnBudget;
    // Clients that come while the handler runs the event loop wait for the next turn.
    const std::size_t count = m_clients.size();
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t at = (m_nextTurn + n) % count;
        Client& client = *m_clients[at];
        if (!client.Ready()) {
            continue;
        }
        Serve(client, deadline);
        if (m_now() >= deadline) {
            m_nextTurn = at + 1;
            break;
        }
    }
    if (std::any_of(m_clients.begin(), m_clients.end(),
                    [](const auto& client) { return client->Ready(); })) {
        m_scheduleTurn();
    }
}

void CControlSessions::Serve(Client& client, Clock::time_point deadline) {
    client.serving = true;
    for (std::size_t n = 0; n < kLinesPerTurn && !client.Paused(); ++n) {
        const std::size_t end = client.inbox.find('\n', client.ran);
        if (end == std::string::npos) {
            break;
        }
        std::string line = client.inbox.substr(client.ran, end - client.ran);
        client.ran = end + 1;
        line.resize(LineLength(line));
        Reply(client, line);
        if (!client.open || client.stopStream || m_now() >= deadline) {
            break;
        }
    }
    client.serving = false;
    Continue(client);
}

void CControlSessions::Reply(Client& client, const std::string& line) {
    if (line.size() > kMaxLineBytes) {
        Refuse(client, kLineTooLong);
        return;
    }
    if (m_streamStarter && line == m_streamCommand) {
        StartStream(client);
        return;
    }
    const std::string reply = m_handler(line);
    if (!client.open) {
        return;  // the handler closed every session
    }
    Queue(client, reply);
}

void CControlSessions::StartStream(Client& client) {
    Queue(client, "ok");
    if (client.open) {
        client.stopStream = m_streamStarter([this, &client](std::string_view line) {
            if (!client.open) {
                return;
            }
            // A follower that falls this far behind would make us hold the stream for it; it is
            // told, so that it does not take the drop for the end of the run.
            if (client.outbox.size() >= kPauseAtPendingBytes) {
                Refuse(client, m_streamDropped() + '\n');
                return;
            }
            Queue(client, line);
        });
    }
}

void CControlSessions::Queue(Client& client, std::string_view line) {
    client.outbox += line;
    client.outbox += '\n';
    Flush(client);
}

void CControlSessions::Flush(Client& client) {
    const std::size_t waiting = client.outbox.size();
    if (!SendPending(*client.transport, client.outbox)) {
        Drop(client);
        return;
    }
    client.transport->NotifyWritable(!client.outbox.empty());
    if (client.outbox.empty()) {
        client.transport->StopStallTimer();
        client.stallRunning = false;
    } else if (client.outbox.size() < waiting || !client.stallRunning) {
        client.transport->StartStallTimer();
        client.stallRunning = true;
    }
    Continue(client);
}

void CControlSessions::Refuse(Client& client, std::string_view line) {
    client.outbox += line;
    client.transport->MakeRoomForALastLine();
    SendPending(*client.transport, client.outbox);
    Drop(client);
}

void CControlSessions::Drop(Client& client) {
    if (!client.open) {
        return;
    }
    if (client.stopStream) {
        std::exchange(client.stopStream, nullptr)();
    }
    client.open = false;
    client.reading = false;
    client.stallRunning = false;
    client.transport->Close();
    client.inbox = {};
    client.ran = 0;
    client.outbox = {};
}

void CControlSessions::FlushAll() {
    const Pass pass(*this);
    for (const auto& client : m_clients) {
        if (client->open && !client->outbox.empty()) {
            Flush(*client);
        }
    }
}

void CControlSessions::CloseAll() {
    const Pass pass(*this);
    FlushAll();
    for (const auto& client : m_clients) {
        Drop(*client);
    }
}

std::size_t CControlSessions::LiveClients() const {
    return static_cast<std::size_t>(std::count_if(m_clients.begin(), m_clients.end(),
                                                  [](const auto& client) { return client->open; }));
}
