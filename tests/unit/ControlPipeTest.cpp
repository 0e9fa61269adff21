// The control channel on Windows: a real named pipe, its clients in this process, on Qt's event
// loop.
#include <aclapi.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/qt/ControlSocket.h"
#include "control/qt/platform/win/OwnerOnlyAccess.h"
#include "control/qt/platform/win/PipeName.h"

namespace {

using namespace std::chrono_literals;

// Only a bound against a hang: under wine on a loaded machine a flood of 2,000 lines takes more
// than 10 s.
constexpr int kWaitMs = 60000;

void NeedApp() {
    static int argc = 1;
    static char name[] = "trevano_unit_tests";
    static char* argv[] = {name, nullptr};
    static const QCoreApplication app(argc, argv);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Wakes the blocking wait below now and then: what a pipe client sees makes no Qt event.
    QTimer tick;
    tick.start(1);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A name of this test's own, as the user gives it.
QString UniqueName() {
    static int count = 0;
    return QStringLiteral("trevano-test-%1-%2").arg(::GetCurrentProcessId()).arg(++count);
}

std::wstring FullName(const QString& name) { return LR"(\\.\pipe\)" + name.toStdWString(); }

// A control client: blocking writes, reads of what has come while the event loop runs.
class PipeClient {
public:
    explicit PipeClient(const QString& name) {
        const std::wstring full = FullName(name);
        // Between two clients the server makes the next instance from its event loop.
        WaitFor([&] {
            m_pipe = ::CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            return m_pipe != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_PIPE_BUSY;
        });
    }
    ~PipeClient() { Close(); }
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    bool Connected() const { return m_pipe != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return m_pipe; }
    void Close() {
        if (m_pipe != INVALID_HANDLE_VALUE) {
            ::CloseHandle(m_pipe);
            m_pipe = INVALID_HANDLE_VALUE;
        }
    }

    // Waits while the pipe is full: only for what the server takes without its event loop.
    bool Send(std::string_view bytes) const {
        DWORD written = 0;
        return ::WriteFile(m_pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                           nullptr) &&
               written == bytes.size();
    }

    // Takes in what waits now; false once the server has closed its end.
    bool Receive() {
        DWORD waiting = 0;
        if (!::PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
            m_ended = true;
            return false;
        }
        while (waiting > 0) {
            std::array<char, 65536> buffer{};
            DWORD n = 0;
            if (!::ReadFile(m_pipe, buffer.data(),
                            std::min(waiting, static_cast<DWORD>(buffer.size())), &n, nullptr)) {
                m_ended = true;
                return false;
            }
            m_received.append(buffer.data(), n);
            waiting -= n;
        }
        return true;
    }

    // The next `count` lines, without their LF; fewer when the pipe ended or time ran out.
    std::vector<std::string> Lines(std::size_t count) {
        std::vector<std::string> lines;
        WaitFor([&] {
            Receive();
            for (std::size_t end = 0;
                 lines.size() < count && (end = m_received.find('\n')) != std::string::npos;) {
                lines.push_back(m_received.substr(0, end));
                m_received.erase(0, end + 1);
            }
            return lines.size() == count || m_ended;
        });
        return lines;
    }
    std::string Ask(const std::string& line) {
        const std::vector<std::string> lines =
            Send(line + "\n") ? Lines(1) : std::vector<std::string>{"(refused)"};
        return lines.empty() ? "(no line)" : lines.front();
    }
    // Runs the event loop until the server has closed the pipe; what came before it.
    std::optional<std::string> UntilClosed() {
        if (!WaitFor([&] { return !Receive(); })) {
            return std::nullopt;
        }
        return std::exchange(m_received, {});
    }

private:
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    std::string m_received;
    bool m_ended = false;
};

class ControlPipeTest : public ::testing::Test {
protected:
    explicit ControlPipeTest(std::chrono::milliseconds stallLimit = CControlSocket::kStallLimit)
        : pipe{(NeedApp(), [this](const std::string& line) { return Handle(line); }),
               stallLimit} {}

    void Listen(const QString& given) {
        QString error;
        ASSERT_TRUE(pipe.Listen(given, &error)) << error.toStdString();
    }
    void Listen() { Listen(name); }

    // Echoes each line after "ok "; "big" gets a long reply.
    std::string Handle(const std::string& line) {
        run.push_back(line);
        return line == "big" ? std::string(3999, 'x') : "ok " + line;
    }

    QString name = UniqueName();
    std::vector<std::string> run;
    CControlSocket pipe;
};

TEST(PipeNameTest, ANameBecomesAPipeAndAWholeOneIsTakenAsItIs) {
    const std::wstring longest(256 - 9, L'n');
    const struct {
        std::wstring given;
        std::optional<std::wstring> full;
    } cases[] = {
        {L"trevano", LR"(\\.\pipe\trevano)"},
        {LR"(\\.\pipe\trevano)", LR"(\\.\pipe\trevano)"},
        {LR"(\\.\PIPE\Trevano 2)", LR"(\\.\PIPE\Trevano 2)"},
        {L"控制", LR"(\\.\pipe\控制)"},
        {longest, LR"(\\.\pipe\)" + longest},
        {longest + L"n", std::nullopt},
        {L"", std::nullopt},
        {LR"(\\.\pipe\)", std::nullopt},
        {LR"(C:\temp\control)", std::nullopt},
        {LR"(\\.\pipe\a\b)", std::nullopt},
        {std::wstring(L"a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PipeName(c.given), c.full) << QString::fromStdWString(c.given).toStdString();
    }
}

TEST_F(ControlPipeTest, EachClientGetsOneReplyPerLineInOrderTwoAtOnce) {
    Listen(QStringLiteral(R"(\\.\pipe\)") + name);
    PipeClient one(name);
    ASSERT_TRUE(one.Connected());
    // Several lines in one piece, a CRLF, an empty line, and a line that arrives in two pieces.
    ASSERT_TRUE(one.Send("mount\nhr 130\r\n\nst"));
    ASSERT_TRUE(WaitFor([&] { return run.size() == 3; }));
    ASSERT_TRUE(one.Send("atus\n"));
    EXPECT_EQ(one.Lines(4),
              (std::vector<std::string>{"ok mount", "ok hr 130", "ok ", "ok status"}));

    // A second session while the first goes on, their lines interleaved in pieces that split
    // lines.
    PipeClient two(name);
    ASSERT_TRUE(two.Connected());
    std::string fromOne;
    std::string fromTwo;
    std::vector<std::string> expectOne;
    std::vector<std::string> expectTwo;
    for (int i = 0; i < 300; ++i) {
        fromOne += "one " + std::to_string(i) + "\n";
        fromTwo += "two " + std::to_string(i) + "\r\n";
        expectOne.push_back("ok one " + std::to_string(i));
        expectTwo.push_back("ok two " + std::to_string(i));
    }
    for (std::size_t at = 0; at < fromOne.size() || at < fromTwo.size(); at += 7) {
        ASSERT_TRUE(one.Send(std::string_view(fromOne).substr(std::min(at, fromOne.size()), 7)));
        ASSERT_TRUE(two.Send(std::string_view(fromTwo).substr(std::min(at, fromTwo.size()), 7)));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(one.Lines(300), expectOne);
    EXPECT_EQ(two.Lines(300), expectTwo);
}

TEST_F(ControlPipeTest, ANameInUseIsRefusedAndLeftToItsOwner) {
    // Another program's pipe: its instance still takes the next client.
    const std::wstring full = FullName(name);
    const HANDLE theirs = ::CreateNamedPipeW(full.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                             4096, 4096, 0, nullptr);
    ASSERT_NE(theirs, INVALID_HANDLE_VALUE);
    QString error;
    EXPECT_FALSE(pipe.Listen(name, &error));
    EXPECT_EQ(error.toStdString(), "cannot create the control pipe " +
                                       QString::fromStdWString(full).toStdString() +
                                       ": the name is in use by another program; it is left "
                                       "untouched");
    {
        PipeClient client(name);
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send("theirs\n"));
        std::array<char, 16> got{};
        DWORD n = 0;
        ASSERT_TRUE(::ReadFile(theirs, got.data(), static_cast<DWORD>(got.size()), &n, nullptr));
        EXPECT_EQ(std::string(got.data(), n), "theirs\n");
    }
    ::CloseHandle(theirs);

    // A second Trevano on our own pipe: refused, and the first keeps answering.
    Listen();
    CControlSocket second{[](const std::string&) { return std::string("second"); }};
    EXPECT_FALSE(second.Listen(name, &error));
    EXPECT_THAT(error.toStdString(), ::testing::HasSubstr("in use by another program"));
    PipeClient client(name);
    EXPECT_EQ(client.Ask("first"), "ok first");
}

TEST_F(ControlPipeTest, OnlyThisUserHasAccessToThePipe) {
    COwnerOnlyAccess access;
    ASSERT_TRUE(access.Build());
    Listen();
    PipeClient client(name);
    ASSERT_TRUE(client.Connected());
    // What we asked for, and what the pipe holds.
    PACL built = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(access.Attributes()->lpSecurityDescriptor, &present,
                                            &built, &defaulted));
    ASSERT_TRUE(present);
    PACL held = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetSecurityInfo(client.Handle(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, &held, nullptr, &descriptor),
              ERROR_SUCCESS);
    for (const PACL acl : {built, held}) {
        ASSERT_NE(acl, nullptr);
        ASSERT_EQ(acl->AceCount, 1);
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(acl, 0, &ace));
        const auto* const allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
        EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&allowed->SidStart), access.User()));
    }
    ::LocalFree(descriptor);
}

TEST_F(ControlPipeTest, AClientGoneMidLineEndsItsSessionOnlyAndFreesItsPlace) {
    Listen();
    PipeClient gone(name);
    PipeClient other(name);
    ASSERT_TRUE(gone.Connected());
    ASSERT_TRUE(gone.Send("mount\nhalf a li"));
    ASSERT_EQ(gone.Lines(1), std::vector<std::string>{"ok mount"});
    gone.Close();
    EXPECT_EQ(other.Ask("status"), "ok status");
    // Its place is free again: a full house of new clients gets in beside the other.
    std::vector<std::unique_ptr<PipeClient>> more;
    for (std::size_t i = 1; i < CControlSessions::kMaxClients; ++i) {
        more.push_back(std::make_unique<PipeClient>(name));
        EXPECT_EQ(more.back()->Ask("n " + std::to_string(i)), "ok n " + std::to_string(i));
    }
    EXPECT_EQ(other.Ask("still"), "ok still");
    EXPECT_THAT(run, ::testing::Not(::testing::Contains("half a li")));
    // One more is told why before its pipe is closed.
    PipeClient extra(name);
    ASSERT_TRUE(extra.Connected());
    EXPECT_EQ(extra.UntilClosed(), "error: too many control clients (at most 16)\n");
}

TEST_F(ControlPipeTest, AFloodingClientDoesNotHoldUpAnother) {
    Listen();
    PipeClient flood(name);
    PipeClient other(name);
    ASSERT_TRUE(flood.Connected());
    // Far more lines than a turn runs, all in the pipe at once; their replies fit in it too.
    constexpr std::size_t kLines = 2000;
    std::string lines;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < kLines; ++i) {
        lines += "n " + std::to_string(i) + "\n";
        expected.push_back("ok n " + std::to_string(i));
    }
    ASSERT_TRUE(flood.Send(lines));
    ASSERT_TRUE(WaitFor([&] { return !run.empty(); }));
    // The other client is answered while most of the flood still waits.
    EXPECT_EQ(other.Ask("status"), "ok status");
    EXPECT_LT(run.size(), kLines / 2);
    EXPECT_EQ(flood.Lines(kLines), expected);
}

// A client that takes none of its replies is closed after half a second here.
class ControlPipeStallTest : public ControlPipeTest {
protected:
    static constexpr std::chrono::milliseconds kStall = 500ms;
    ControlPipeStallTest() : ControlPipeTest(kStall) {}
};

TEST_F(ControlPipeStallTest, AClientThatDoesNotReadIsPausedThenClosedAndNeverHoldsUpTheOthers) {
    Listen();
    PipeClient deaf(name);
    PipeClient other(name);
    ASSERT_TRUE(deaf.Connected());
    // Its writes wait once we stop reading it: they run on a thread of the client's own, which
    // ends when a write fails.
    std::atomic<std::size_t> sent = 0;
    std::atomic<bool> refused = false;
    std::thread writer([&] {
        while (deaf.Send("big\n")) {
            ++sent;
        }
        refused = true;
    });
    const auto began = std::chrono::steady_clock::now();
    const bool closed = WaitFor([&] {
        EXPECT_EQ(other.Ask("status"), "ok status");
        return refused.load();
    });
    if (!closed) {
        pipe.Close();  // the writer's wait ends with the pipe
    }
    writer.join();
    ASSERT_TRUE(closed);
    EXPECT_GE(std::chrono::steady_clock::now() - began, kStall);
    EXPECT_EQ(other.Ask("still"), "ok still");
    // Paused: of the lines it sent, only those ran whose replies its pipe, our write and the
    // sessions hold, and one turn more.
    const auto ran = static_cast<std::size_t>(std::count(run.begin(), run.end(), "big"));
    EXPECT_LT(ran, 200U);
    EXPECT_GT(sent.load(), 10 * ran);
    EXPECT_TRUE(deaf.UntilClosed());
}

TEST_F(ControlPipeTest, AFollowerGetsTheStreamUntilItGoes) {
    StreamPush push;
    int stopped = 0;
    pipe.SetStream(
        "events",
        [&](StreamPush given) {
            push = std::move(given);
            return [&] { ++stopped; };
        },
        [] { return std::string("dropped"); });
    Listen();
    PipeClient follower(name);
    PipeClient other(name);
    ASSERT_TRUE(follower.Send("events\n"));
    ASSERT_EQ(follower.Lines(1), std::vector<std::string>{"ok"});
    ASSERT_TRUE(push);
    push("one");
    push("two");
    EXPECT_EQ(follower.Lines(2), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(other.Ask("status"), "ok status");
    follower.Close();
    EXPECT_TRUE(WaitFor([&] { return stopped == 1; }));
}

TEST_F(ControlPipeTest, ClosingEndsEveryClientWithItsIoPendingAndFreesTheName) {
    Listen();
    PipeClient idle(name);
    PipeClient deaf(name);
    ASSERT_TRUE(idle.Connected());
    ASSERT_EQ(idle.Ask("hello"), "ok hello");
    // Replies pile up in the deaf client's pipe until a write of ours waits.
    std::string lines;
    for (int i = 0; i < 200; ++i) {
        lines += "big\n";
    }
    ASSERT_TRUE(deaf.Send(lines));
    ASSERT_TRUE(WaitFor([&] { return run.size() >= 1 + 20; }));
    pipe.Close();
    EXPECT_FALSE(idle.Receive());
    EXPECT_TRUE(deaf.UntilClosed());
    // The name is free again at once.
    CControlSocket again{[](const std::string&) { return std::string("again"); }};
    QString error;
    ASSERT_TRUE(again.Listen(name, &error)) << error.toStdString();
    PipeClient client(name);
    EXPECT_EQ(client.Ask("who"), "again");
}

}  // namespace
