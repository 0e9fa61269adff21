#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/ControlTransport.h"

// Gives the reply to one control line: a single line of text without its line feed.
using ControlHandler = std::function<std::string(const std::string& line)>;
// Starts a stream of lines to one client, each handed to `push`; returns what stops it.
using StreamPush = std::function<void(std::string_view line)>;
using StreamStarter = std::function<std::function<void()>(StreamPush push)>;
// The last line a follower gets when it is dropped for falling behind.
using StreamFarewell = std::function<std::string()>;

// The control clients' sessions, whatever carries them: each client's lines go to the handler and
// each gets the reply, one reply line per line, in order. It knows nothing of what the lines mean.
// Lines end with LF (a CR before it is dropped); their bytes reach the handler unchanged. A client
// that sends half a line and goes is closed with nothing run; one that shuts its sending side gets
// the replies still owed, then is closed. The handler may run the event loop or close every
// session (CloseAll), but must not destroy this object.
//
// Clients take turns: a turn runs at most kLinesPerTurn lines of each client and ends once it has
// taken kTurnBudget, and the event loop serves everything else before the next turn, so a client
// that floods us delays neither the other clients nor the rest of the program by more than a turn.
// A client whose replies pile up unread is not read from while kPauseAtPendingBytes of them wait
// beyond what its connection holds, so a client that pipelines is never cut off; one that takes
// none of its waiting replies for the stall limit gets an error line, if its connection still
// takes one, and is closed.
class CControlSessions {
public:
    using Clock = std::chrono::steady_clock;
    struct Client;

    static constexpr std::size_t kMaxClients = 16;
    // Longest line, without its LF or CRLF. A longer one gets an error and its client is closed.
    static constexpr std::size_t kMaxLineBytes = 4096;
    // Replies waiting for a client beyond what its connection holds: from this much on, its lines
    // wait and nothing more is read from it until it reads.
    static constexpr std::size_t kPauseAtPendingBytes = std::size_t{64} * 1024;
    static constexpr std::size_t kLinesPerTurn = 64;
    // A turn ends once it has run this long, whatever is left: less than the station's quickest
    // round trip through a pseudo-terminal (about 30 us), so that a flood of control lines adds
    // little to it.
    static constexpr std::chrono::microseconds kTurnBudget{25};
    // What one wake-up reads of a client; its lines then run in turns.
    static constexpr std::size_t kReadBudget = std::size_t{64} * 1024;
    // A client with replies waiting that takes none of them for this long is closed.
    static constexpr std::chrono::milliseconds kStallLimit{10000};

    // `scheduleTurn` asks for one call of TakeTurn once the event loop has gone round; asked
    // again before it came, it is still one call.
    CControlSessions(ControlHandler handler, std::chrono::milliseconds stallLimit,
                     std::function<void()> scheduleTurn,
                     std::function<Clock::time_point()> now = Clock::now);
    ~CControlSessions();
    CControlSessions(const CControlSessions&) = delete;
    CControlSessions& operator=(const CControlSessions&) = delete;

    // A client with `command` alone gets "ok", then the lines `starter`'s stream pushes, until it
    // goes; lines it sends afterwards are not run. One that falls kPauseAtPendingBytes behind gets
    // `dropped`'s line, if its connection still takes one, and is closed; one that does not read
    // at all is closed like any other.
    void SetStream(std::string command, StreamStarter starter, StreamFarewell dropped);

    bool Full() const;
    // Clients that have gone, but whose end of file was not read yet, would hold places that a
    // newcomer needs: their lines are run (or dropped) and they are closed now.
    void SeeToDepartedClients();
    // A new client, or none when kMaxClients are live: then it is told so and closed.
    Client* Admit(std::unique_ptr<CControlTransport> transport);

    void OnReadable(Client& client);
    void OnWritable(Client& client);
    void OnStalled(Client& client);
    void TakeTurn();

    // Sends what each connection takes now of the replies still pending, without waiting. For an
    // owner about to exit (after a "quit" line, say) that will not run its event loop again.
    void FlushAll();
    // FlushAll, then closes every client.
    void CloseAll();

private:
    class Pass;

    void Continue(Client& client);
    // Runs up to kLinesPerTurn of the client's lines, fewer once `deadline` has passed.
    void Serve(Client& client, Clock::time_point deadline);
    void Reply(Client& client, const std::string& line);
    void StartStream(Client& client);
    // Queues `line` and its LF for `client`, or closes a client that has too much waiting.
    void Queue(Client& client, std::string_view line);
    void Flush(Client& client);
    // Sends `line` as the last one, best effort, and closes the client.
    void Refuse(Client& client, std::string_view line);
    void Drop(Client& client);
    std::size_t LiveClients() const;

    ControlHandler m_handler;
    std::string m_stalled;  // the error line for a client past the stall limit
    std::function<void()> m_scheduleTurn;
    std::function<Clock::time_point()> m_now;
    std::string m_streamCommand;
    StreamStarter m_streamStarter;
    StreamFarewell m_streamDropped;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::size_t m_nextTurn = 0;  // the client a turn starts with, after one the last turn cut short
    int m_passes = 0;            // handling in progress: dropped clients are removed once it is 0
};
