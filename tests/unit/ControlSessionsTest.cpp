// The control clients' sessions over fake connections: no socket, no event loop, a clock of the
// test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "control/ControlSessions.h"

namespace {

using namespace std::chrono_literals;

// What the test sees of one connection; it outlives the transport the sessions own.
struct Link {
    std::string incoming;  // arrived, not yet received
    bool ended = false;
    // Send lowers this as it takes bytes, so a test that sets a small number gets a full
    // connection until it raises the number again.
    std::size_t room = std::numeric_limits<std::size_t>::max();  // what the connection takes now
    bool broken = false;
    std::string sent;
    bool closed = false;
    bool readable = false;
    bool writable = false;
    bool stallTimer = false;
    bool roomMade = false;
    bool gone = false;
};

// Keeps a reference to its Link rather than a copy: the sessions own the transport, while the test
// goes on reading the Link after they have closed or dropped it.
class FakeTransport final : public CControlTransport {
public:
    explicit FakeTransport(Link& link) : m_link(link) {}
    // The order of the checks matters: a broken link hides bytes that have arrived, while an ended
    // one still hands them over first. With "last\n" waiting and the end set, the first call gives
    // kSome and the next one kEnded.
    Received Receive(std::span<char> into) override {
        if (m_link.broken) {
            return {Input::kBroken};
        }
        if (m_link.incoming.empty()) {
            return {m_link.ended ? Input::kEnded : Input::kNoneYet};
        }
        const std::size_t n = std::min(into.size(), m_link.incoming.size());
        std::copy_n(m_link.incoming.begin(), n, into.begin());
        m_link.incoming.erase(0, n);
        return {Input::kSome, n};
    }
    // Takes a part when room is short: with room 3, "ok status\n" stores "ok " and returns 3, and
    // the next call returns 0. Zero thus means full for now, and nullopt means the connection is
    // of no more use.
    std::optional<std::size_t> Send(std::string_view bytes) override {
        if (m_link.broken || m_link.closed) {
            return std::nullopt;
        }
        const std::size_t n = std::min(bytes.size(), m_link.room);
        m_link.sent += bytes.substr(0, n);
        m_link.room -= n;
        return n;
    }
    void Close() override {
        m_link.closed = true;
        // Arrive, End and Settle look at readable before they pass a client on, so clearing it
        // here keeps them from using a client whose connection is closed.
        m_link.readable = m_link.writable = m_link.stallTimer = false;
    }
    void NotifyReadable(bool on) override { m_link.readable = on; }
    void NotifyWritable(bool on) override { m_link.writable = on; }
    void StartStallTimer() override { m_link.stallTimer = true; }
    void StopStallTimer() override { m_link.stallTimer = false; }
    // Lifts the limit on room, so that the line sent just before a close, and whatever is queued
    // ahead of it, arrives whole and can be compared.
    void MakeRoomForALastLine() override {
        m_link.roomMade = true;
        m_link.room = std::numeric_limits<std::size_t>::max();
    }
    bool PeerGone() override { return m_link.gone; }

private:
    Link& m_link;
};

// Plays the event loop by hand. The sessions only raise turnAsked, and nothing runs until the test
// calls TakeTurn, RunTurns or Settle, so each test decides what happens between two turns.
class ControlSessionsTest : public ::testing::Test {
protected:
    ControlSessionsTest()
        : sessions{[this](const std::string& line) { return Handle(line); },
                   CControlSessions::kStallLimit, [this] { turnAsked = true; },
                   [this] { return Now(); }} {}

    std::string Handle(const std::string& line) {
        // Recorded before the check for "close", so the line shows in run even when its session
        // ends inside this call.
        run.push_back(line);
        if (line == "close") {
            // Calls back into the sessions while they are in the middle of a turn, which is the
            // case the test of a closing handler needs.
            sessions.CloseAll();
        }
        return "ok " + line;
    }
    CControlSessions::Clock::time_point Now() {
        // Moves the clock before it is read, so each look costs one tick. With the default tick of
        // zero the clock stands still and no turn is cut short by time.
        now += tickPerLook;
        return now;
    }

    // A client connected over a new link; nullptr when it was refused.
    CControlSessions::Client* Connect(Link** link = nullptr) {
        // A deque leaves its elements in place when it grows at the end, so the references held by
        // earlier transports and the Link pointers in peers stay valid.
        Link& added = links.emplace_back();
        if (link != nullptr) {
            *link = &added;
        }
        CControlSessions::Client* const client =
            sessions.Admit(std::make_unique<FakeTransport>(added));
        // A refused connection is entered too, with a null client, which Settle skips.
        peers.emplace_back(&added, client);
        return client;
    }
    // Bytes arrive; the sessions are told, as the event loop would, if they asked.
    void Arrive(CControlSessions::Client& client, Link& link, std::string_view bytes) {
        // The bytes are added even when the sessions are not listening. They then wait in the link
        // until reading is turned on again and Settle delivers them.
        link.incoming += bytes;
        if (link.readable) {
            sessions.OnReadable(client);
        }
    }
    void End(CControlSessions::Client& client, Link& link) {
        link.ended = true;
        if (link.readable) {
            sessions.OnReadable(client);
        }
    }
    // Runs the turns the sessions ask for, as the event loop would; how many ran.
    int RunTurns() {
        int turns = 0;
        // The flag is cleared before the turn runs, so a request made during the turn is kept and
        // leads to another round.
        while (std::exchange(turnAsked, false)) {
            sessions.TakeTurn();
            ++turns;
        }
        return turns;
    }

    // Delivers what the sessions asked to hear of and runs the turns they asked for, as the event
    // loop would, until nothing is left to do.
    void Settle() {
        // Stops after a pass that finds nothing to do. OnWritable and OnStalled are not delivered
        // here: a test that needs them makes the call itself.
        for (bool busy = true; busy;) {
            busy = false;
            for (const auto& [link, client] : peers) {
                if (client != nullptr && !link->closed && link->readable &&
                    (!link->incoming.empty() || link->ended)) {
                    sessions.OnReadable(*client);
                    busy = true;
                }
            }
            if (std::exchange(turnAsked, false)) {
                sessions.TakeTurn();
                busy = true;
            }
        }
    }

    std::deque<Link> links;
    std::vector<std::pair<Link*, CControlSessions::Client*>> peers;
    std::vector<std::string> run;
    bool turnAsked = false;
    CControlSessions::Clock::time_point now{};
    std::chrono::nanoseconds tickPerLook{0};
    // Declared last, so it is built after the members its callbacks use and destroyed before them.
    // Its transports refer to links, which therefore has to outlive it.
    CControlSessions sessions;
};

std::string Lines(const std::string& prefix, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += prefix + std::to_string(i) + "\n";
    }
    return lines;
}

TEST_F(ControlSessionsTest, EachLineGetsItsReplyInOrderHoweverTheBytesAreSplit) {
    const std::string input = "status\r\nset load 50\n\nx\r\n";
    // The input is 24 bytes, so this makes 25 rounds. Splits 0 and 24 leave one piece empty, which
    // tells the sessions of bytes when there are none, and split 7 falls between the first CR and
    // its LF.
    for (std::size_t split = 0; split <= input.size(); ++split) {
        run.clear();
        Link* link = nullptr;
        CControlSessions::Client* client = Connect(&link);
        ASSERT_NE(client, nullptr);
        Arrive(*client, *link, input.substr(0, split));
        Settle();
        Arrive(*client, *link, input.substr(split));
        Settle();
        EXPECT_EQ(run, (std::vector<std::string>{"status", "set load 50", "", "x"})) << split;
        EXPECT_EQ(link->sent, "ok status\nok set load 50\nok \nok x\n") << split;
        EXPECT_TRUE(link->readable) << split;
        EXPECT_FALSE(link->stallTimer) << split;
        // Also frees the client's place: 25 rounds with every client left open would run into the
        // limit of 16.
        End(*client, *link);
        EXPECT_TRUE(link->closed) << split;
    }
}

TEST_F(ControlSessionsTest, ATurnRunsAtMost64LinesOfEachClientAndTheOthersGoOn) {
    Link* flooder = nullptr;
    Link* other = nullptr;
    CControlSessions::Client* a = Connect(&flooder);
    CControlSessions::Client* b = Connect(&other);
    Arrive(*a, *flooder, Lines("a", 200));
    Arrive(*b, *other, "b\n");
    EXPECT_FALSE(flooder->readable) << "lines wait: nothing more is read";
    // Clearing the flag by hand lets the check after the turn show that the turn itself asked for
    // the next one.
    ASSERT_TRUE(std::exchange(turnAsked, false));
    sessions.TakeTurn();
    ASSERT_EQ(run.size(), CControlSessions::kLinesPerTurn + 1);
    EXPECT_EQ(run.back(), "b");
    EXPECT_TRUE(turnAsked) << "lines still wait";
    // The first turn left 136 of the 200 lines, which take turns of 64, 64 and 8.
    EXPECT_EQ(RunTurns(), 3);
    EXPECT_EQ(run.size(), 201U);
    EXPECT_EQ(run.back(), "a199");
    EXPECT_TRUE(flooder->readable);
}

TEST_F(ControlSessionsTest, ATurnEndsOnceItsTimeIsUpAndTheNextBeginsWithTheNextClient) {
    Link* first = nullptr;
    Link* second = nullptr;
    CControlSessions::Client* a = Connect(&first);
    CControlSessions::Client* b = Connect(&second);
    Arrive(*a, *first, Lines("a", 10));
    Arrive(*b, *second, Lines("b", 10));
    // Each look at the clock finds 10 us gone: a 25 us turn runs three lines.
    tickPerLook = 10us;
    ASSERT_TRUE(std::exchange(turnAsked, false));
    sessions.TakeTurn();
    EXPECT_EQ(run, (std::vector<std::string>{"a0", "a1", "a2"}));
    ASSERT_TRUE(std::exchange(turnAsked, false));
    sessions.TakeTurn();
    // The lines a3 to a9 still wait, yet b goes first: a turn cut short by time does not start
    // over with the same client.
    EXPECT_EQ(run, (std::vector<std::string>{"a0", "a1", "a2", "b0", "b1", "b2"}));
}

TEST_F(ControlSessionsTest, ALineLongerThan4KiBIsRefusedAndItsClientClosed) {
    struct Case {
        std::string input;
        bool refused;
    };
    // The limit counts the line without its CR and LF, so 4096 bytes pass with either ending and
    // 4097 do not.
    const std::vector<Case> cases{
        {std::string(4096, 'x') + "\r\n", false},
        {std::string(4096, 'x') + "\n", false},
        {std::string(4097, 'x') + "\n", true},
        {std::string(4097, 'x'), true},  // no need to wait for its end
        {"ok\n" + std::string(5000, 'x') + "\n", true},
    };
    for (const Case& c : cases) {
        run.clear();
        Link* link = nullptr;
        CControlSessions::Client* client = Connect(&link);
        Arrive(*client, *link, c.input);
        Settle();
        EXPECT_EQ(link->closed, c.refused) << c.input.size();
        const std::string refusal = "error: line longer than 4096 bytes\n";
        // Compares only the end of what was sent, because the last case has a good line ahead of
        // the long one and its reply may come first.
        EXPECT_EQ(link->sent.ends_with(refusal), c.refused) << c.input.size();
        // A match needs exactly 4096 characters, so the first case also shows that the CR was
        // taken off before the line was run.
        EXPECT_EQ(std::count(run.begin(), run.end(), std::string(4096, 'x')), c.refused ? 0 : 1);
    }
}

TEST_F(ControlSessionsTest, RepliesPilingUpUnreadPauseTheClientUntilItReads) {
    Link* link = nullptr;
    CControlSessions::Client* client = Connect(&link);
    link->room = 0;
    // The replies to the first 66 lines reach the limit only with the last: every line has run.
    const std::string lines = Lines(std::string(1000, 'x'), 100);
    const std::size_t firstLines = 10 * 1002 + 56 * 1003;
    Arrive(*client, *link, lines.substr(0, firstLines));
    Settle();
    EXPECT_EQ(run.size(), 66U);
    EXPECT_FALSE(link->readable) << "paused with no line waiting: nothing more is read";
    // Put into the link without telling the sessions. Since readable is off, Settle delivers
    // nothing and the other 34 lines stay unread.
    link->incoming += lines.substr(firstLines);
    Settle();
    EXPECT_EQ(run.size(), 66U);
    EXPECT_TRUE(link->writable);
    EXPECT_TRUE(link->stallTimer);
    EXPECT_FALSE(link->readable);
    EXPECT_FALSE(turnAsked) << "a paused client takes no turns";
    link->room = std::numeric_limits<std::size_t>::max();
    sessions.OnWritable(*client);
    Settle();
    EXPECT_EQ(run.size(), 100U);
    EXPECT_FALSE(link->writable);
    EXPECT_FALSE(link->stallTimer);
    EXPECT_TRUE(link->readable);
    EXPECT_FALSE(link->closed);
}

TEST_F(ControlSessionsTest, AClientPastTheStallLimitGetsAnErrorLineAndIsClosed) {
    Link* link = nullptr;
    CControlSessions::Client* client = Connect(&link);
    // Takes just "ok " of the reply, so the rest is left pending and the stall timer starts.
    link->room = 3;
    Arrive(*client, *link, "status\n");
    Settle();
    ASSERT_TRUE(link->stallTimer);
    // The fake has no real timer, so the test makes the call that its expiry would make.
    sessions.OnStalled(*client);
    EXPECT_TRUE(link->roomMade);
    // The rest of the cut reply goes out ahead of the error line, so the client does not see the
    // two run together.
    EXPECT_EQ(link->sent, "ok status\nerror: replies not read for 10 s\n");
    EXPECT_TRUE(link->closed);
}

TEST_F(ControlSessionsTest, AtItsEndAClientGetsWhatItIsOwedAndAHalfLineIsNotRun) {
    Link* link = nullptr;
    CControlSessions::Client* client = Connect(&link);
    // Only "ok o" gets through, so the client is still owed the rest of both replies when its end
    // comes.
    link->room = 4;
    Arrive(*client, *link, "one\ntwo\nhalf");
    End(*client, *link);
    Settle();
    EXPECT_EQ(run, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(link->closed) << "replies are still owed";
    link->room = std::numeric_limits<std::size_t>::max();
    // No turn follows: the call that sends the last owed bytes also closes the connection.
    sessions.OnWritable(*client);
    EXPECT_EQ(link->sent, "ok one\nok two\n");
    EXPECT_TRUE(link->closed);
}

TEST_F(ControlSessionsTest, ABrokenConnectionIsClosed) {
    Link* link = nullptr;
    CControlSessions::Client* client = Connect(&link);
    link->broken = true;
    // Receive reports the break before it looks at the bytes, so the line never reaches the
    // handler.
    Arrive(*client, *link, "status\n");
    EXPECT_TRUE(link->closed);
    EXPECT_TRUE(run.empty());
}

// Stands in for the source of a stream: it keeps the push function of the latest follower, so a
// test can send lines itself, and counts how often the sessions end a stream.
class ControlSessionsStreamTest : public ControlSessionsTest {
protected:
    ControlSessionsStreamTest() {
        sessions.SetStream(
            "events",
            [this](StreamPush p) {
                push = std::move(p);
                return [this] { ++stopped; };
            },
            [] { return std::string("{\"dropped\":true}"); });
    }
    StreamPush push;
    int stopped = 0;
};

TEST_F(ControlSessionsStreamTest, AFollowerGetsOkAndTheStreamAndItsOwnLinesAreNotRun) {
    Link* link = nullptr;
    CControlSessions::Client* client = Connect(&link);
    // The second line comes in the same piece as the request, so it is already there when the
    // client turns into a follower, and still it is not run.
    Arrive(*client, *link, "events\nstatus\n");
    Settle();
    ASSERT_TRUE(push);
    push("one");
    Arrive(*client, *link, "status\n");
    Settle();
    push("two");
    EXPECT_EQ(link->sent, "ok\none\ntwo\n");
    EXPECT_TRUE(run.empty());
    EXPECT_EQ(stopped, 0);
    End(*client, *link);
    EXPECT_TRUE(link->closed);
    EXPECT_EQ(stopped, 1);
}

TEST_F(ControlSessionsStreamTest, AFollower64KiBBehindGetsTheDroppedLineAndIsClosed) {
    Link* link = nullptr;
    CControlSessions::Client* client = Connect(&link);
    Arrive(*client, *link, "events\n");
    Settle();
    // Closed only after the "ok" has gone out, so that the pushed lines alone count towards the
    // limit.
    link->room = 0;
    const std::string line(999, 'e');
    std::size_t pushed = 0;
    // The bound of 100 ends the loop should the connection stay open. The push that closes it is
    // counted as well.
    for (; !link->closed && pushed < 100; ++pushed) {
        push(line);
    }
    // Those that fit below the limit are queued, the next one is refused.
    EXPECT_EQ(pushed, (CControlSessions::kPauseAtPendingBytes + 999) / 1000 + 1);
    EXPECT_TRUE(link->roomMade);
    EXPECT_TRUE(link->sent.ends_with("{\"dropped\":true}\n")) << link->sent.substr(0, 40);
    EXPECT_EQ(stopped, 1);
}

TEST_F(ControlSessionsTest, SixteenClientsAreTakenAndOneMoreIsToldSo) {
    std::vector<CControlSessions::Client*> clients;
    for (std::size_t i = 0; i < CControlSessions::kMaxClients; ++i) {
        clients.push_back(Connect());
        ASSERT_NE(clients.back(), nullptr);
    }
    EXPECT_TRUE(sessions.Full());
    Link* refused = nullptr;
    // Admit returns null, yet the new connection has been sent its error line and closed by then.
    // The Link still shows both.
    EXPECT_EQ(Connect(&refused), nullptr);
    EXPECT_EQ(refused->sent, "error: too many control clients (at most 16)\n");
    EXPECT_TRUE(refused->closed);
}

TEST_F(ControlSessionsTest, AClientThatLeftUnnoticedHasItsLinesRunAndMakesRoom) {
    Link* departed = nullptr;
    CControlSessions::Client* first = Connect(&departed);
    for (std::size_t i = 1; i < CControlSessions::kMaxClients; ++i) {
        Connect();
    }
    // Set on the link directly and not through Arrive and End, so the sessions hear nothing of the
    // bytes or of the end.
    departed->incoming = "last\n";
    departed->ended = true;
    departed->gone = true;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(sessions.Full());
    // Does all of its work within the call: the line is run, its reply sent and the place freed
    // without a turn from the test.
    sessions.SeeToDepartedClients();
    EXPECT_EQ(run, (std::vector<std::string>{"last"}));
    EXPECT_EQ(departed->sent, "ok last\n");
    EXPECT_TRUE(departed->closed);
    EXPECT_FALSE(sessions.Full());
    EXPECT_NE(Connect(), nullptr);
}

TEST_F(ControlSessionsTest, AHandlerThatClosesEverySessionMidTurnEndsTheTurnCleanly) {
    Link* first = nullptr;
    Link* second = nullptr;
    CControlSessions::Client* a = Connect(&first);
    CControlSessions::Client* b = Connect(&second);
    Arrive(*a, *first, "close\nafter\n");
    Arrive(*b, *second, "other\n");
    Settle();
    EXPECT_EQ(run, (std::vector<std::string>{"close"}));
    EXPECT_TRUE(first->closed);
    EXPECT_TRUE(second->closed);
    // The handler still returns "ok close", but by then its connection is closed, so the reply
    // goes nowhere.
    EXPECT_EQ(first->sent, "");
}

TEST_F(ControlSessionsTest, FlushAllHandsOverWhatWaitsWithoutTheEventLoop) {
    Link* link = nullptr;
    CControlSessions::Client* client = Connect(&link);
    link->room = 0;
    Arrive(*client, *link, "quit\n");
    Settle();
    EXPECT_EQ(link->sent, "");
    link->room = std::numeric_limits<std::size_t>::max();
    // Called without OnWritable, though the connection has room again: the waiting reply must go
    // out by this call alone.
    sessions.FlushAll();
    EXPECT_EQ(link->sent, "ok quit\n");
}

}  // namespace
