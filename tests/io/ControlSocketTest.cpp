// The control socket on real Unix-domain sockets, its clients in this process.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "IoSupport.h"
#include "control/qt/ControlSocket.h"

namespace {

// The structure starts zeroed and at most all but one byte of sun_path is filled, so the path
// always ends with a zero byte; a longer one would be cut.
sockaddr_un AddressOf(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(),
                std::min(sizeof address.sun_path - 1, static_cast<std::size_t>(encoded.size())));
    return address;
}

// A socket file that nobody listens on any more, as a killed run leaves it behind.
bool MakeDeadSocket(const QString& path) {
    // bind() creates the file, and closing the descriptor does not remove it. As listen() is never
    // called, a connection to it is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = AddressOf(path);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The count includes the descriptor that reading the directory itself opens. That one is there in
// each call, so the tests compare counts with each other and not with fixed numbers.
std::size_t OpenDescriptors() {
    const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// A control client, non-blocking, that reads while the event loop runs.
class ControlClient {
public:
    // The kernel completes a connection to a listening Unix socket before the server accepts it,
    // so Connected() does not yet mean that the server has seen this client.
    explicit ControlClient(const QString& path)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        const sockaddr_un address = AddressOf(path);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            Close();
        }
    }
    ~ControlClient() { Close(); }
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    // Sends all of `bytes`, running the event loop while the socket is full; false when the
    // server closed the connection first.
    bool Send(std::string_view bytes) {
        bool broken = false;
        // The lambda returns false while the socket is full, so that the event loop runs and the
        // server can read, and true when all is sent or the connection is broken. MSG_NOSIGNAL
        // turns a closed peer into an error, where SIGPIPE would end the test program.
        WaitFor([&] {
            while (!bytes.empty()) {
                const ssize_t n =
                    ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n <= 0) {
                    broken = errno != EAGAIN && errno != EINTR;
                    return broken;
                }
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        });
        // Bytes are left over after a broken connection and also when the waiting ran out of time.
        return bytes.empty();
    }

    // The next `count` lines, without their LF; fewer when the connection ended or time ran out.
    std::vector<std::string> Lines(std::size_t count) {
        std::vector<std::string> lines;
        WaitFor([&] {
            Receive();
            // Stops at `count` lines; whatever came beyond them stays in m_received for the next
            // call.
            for (std::size_t end = 0;
                 lines.size() < count && (end = m_received.find('\n')) != std::string::npos;) {
                lines.push_back(m_received.substr(0, end));
                m_received.erase(0, end + 1);
            }
            return lines.size() == count || m_ended;
        });
        return lines;
    }
    std::string Line() {
        const std::vector<std::string> lines = Lines(1);
        return lines.empty() ? "(no line)" : lines.front();
    }
    // The texts in brackets stand for a missing reply, so a failed comparison shows what went
    // wrong.
    std::string Ask(const std::string& line) { return Send(line + "\n") ? Line() : "(refused)"; }

    // Runs the event loop until the server has closed the connection; what came before it.
    std::optional<std::string> UntilClosed() {
        if (!WaitFor([&] {
                Receive();
                return m_ended;
            })) {
            return std::nullopt;
        }
        // Hands over what Lines() has not taken and leaves the buffer empty.
        return std::exchange(m_received, {});
    }

    // Takes in what waits now, without running the event loop.
    void Receive() {
        std::array<char, 65536> buffer{};
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n > 0) {
                m_received.append(buffer.data(), static_cast<std::size_t>(n));
                continue;
            }
            // Zero bytes mean that the server closed its end. EAGAIN just means that nothing waits
            // now; other errors, apart from an interrupted call, count as the end too.
            m_ended = n == 0 || (errno != EAGAIN && errno != EINTR);
            return;
        }
    }
    const std::string& Received() const { return m_received; }

private:
    int m_fd;
    std::string m_received;
    bool m_ended = false;
};

using namespace std::chrono_literals;

// Runs the server in this process and thread: it makes progress while WaitFor or processEvents
// runs the event loop. Handle notes each line in `run`, so a test can compare both what was
// executed and what was replied.
class ControlSocketTest : public ::testing::Test {
protected:
    explicit ControlSocketTest(std::chrono::milliseconds stallLimit = CControlSocket::kStallLimit)
        : socket{[this](const std::string& line) { return Handle(line); }, stallLimit} {}
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void Listen() {
        QString error;
        ASSERT_TRUE(socket.Listen(path, &error)) << error.toStdString();
    }

    // Echoes each line after "ok "; "big" gets a long reply, "close" closes the socket, "slow"
    // takes longer than a turn of the socket.
    std::string Handle(const std::string& line) {
        // Noted before the line is worked on, so `run` holds the order in which lines were
        // started, even when a handler runs the event loop.
        run.push_back(line);
        if (line == "slow") {
            std::this_thread::sleep_for(1ms);
        }
        if (line == "close") {
            socket.Close();
        }
        if (line == "wait") {
            // As a handler that runs the event loop while it works: the other clients go on.
            whileWaiting();
            // Four lines are "wait" itself and the three that the other client sends meanwhile.
            WaitFor([&] { return run.size() >= 4; });
        }
        return line == "big" ? std::string(kBigReply - 1, 'x') : "ok " + line;
    }

    // Handle returns 3999 characters and the socket adds the LF, which makes 4000 bytes.
    static constexpr std::size_t kBigReply = 4000;  // with its LF

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("control"));
    std::vector<std::string> run;
    std::function<void()> whileWaiting;
    // Declared last and so destroyed first, while `run` and `whileWaiting`, which its handler
    // uses, still exist.
    CControlSocket socket;
};

// A client that takes none of its replies is closed after half a second here.
class ControlSocketStallTest : public ControlSocketTest {
protected:
    static constexpr std::chrono::milliseconds kStall = 500ms;
    ControlSocketStallTest() : ControlSocketTest(kStall) {}
};

// What `count` lines of "big" bring back: 3999 characters and an LF each, in step with kBigReply,
// so 2 lines give 8000 bytes.
std::string BigReplies(std::size_t count) {
    std::string replies;
    for (std::size_t i = 0; i < count; ++i) {
        replies += std::string(3999, 'x') + "\n";
    }
    return replies;
}

TEST_F(ControlSocketTest, EachClientGetsOneReplyPerLineInOrder) {
    Listen();
    ControlClient one(path);
    ASSERT_TRUE(one.Connected());
    // Several lines in one piece, a CRLF, an empty line, bytes that are not UTF-8, and a line
    // that arrives in two pieces.
    ASSERT_TRUE(one.Send("mount\nhr 130\r\n\nbp \xff\xfe/\x80\nst"));
    // The four complete lines are "mount", "hr 130", the empty one and "bp"; the trailing "st" has
    // to wait for the rest of its line.
    ASSERT_TRUE(WaitFor([&] { return run.size() == 4; }));
    ASSERT_TRUE(one.Send("atus\n"));
    EXPECT_EQ(one.Lines(5), (std::vector<std::string>{"ok mount", "ok hr 130", "ok ",
                                                      "ok bp \xff\xfe/\x80", "ok status"}));
    EXPECT_EQ(run, (std::vector<std::string>{"mount", "hr 130", "", "bp \xff\xfe/\x80", "status"}));

    // Two clients whose lines arrive interleaved, in pieces that split lines.
    ControlClient two(path);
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
    // Pieces of 7 bytes do not match the line lengths: the first one is "one 0", its LF and the
    // "o" of the next line.
    for (std::size_t at = 0; at < fromOne.size() || at < fromTwo.size(); at += 7) {
        // substr throws for a start beyond the end, so the position is held at the size; the text
        // that is used up first then sends empty pieces.
        ASSERT_TRUE(one.Send(std::string_view(fromOne).substr(std::min(at, fromOne.size()), 7)));
        ASSERT_TRUE(two.Send(std::string_view(fromTwo).substr(std::min(at, fromTwo.size()), 7)));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(one.Lines(300), expectOne);
    EXPECT_EQ(two.Lines(300), expectTwo);
}

TEST_F(ControlSocketTest, TheSocketIsPrivateAndRemovedAtCloseWhileItIsStillOurs) {
    Listen();
    struct stat made {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &made), 0);
    EXPECT_TRUE(S_ISSOCK(made.st_mode));
    // Read and write for the owner, nothing for group and others.
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    EXPECT_EQ(made.st_uid, ::getuid());
    socket.Close();
    EXPECT_FALSE(QFileInfo::exists(path));

    // Someone put another file at the path meanwhile: it stays.
    Listen();
    // The path now names a file that the socket did not make, so Close() must look at what is
    // there before it removes anything.
    ASSERT_TRUE(QFile::remove(path));
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    socket.Close();
    EXPECT_TRUE(QFileInfo(path).isFile());
}

// Each case puts something else at the path, and Listen() must fail with a message that starts
// with the path and leave the entry as it was. The two link cases also check that the link is not
// followed.
TEST_F(ControlSocketTest, APathThatIsNotADeadSocketOfOursIsRefusedAndLeftUntouched) {
    const QString deadElsewhere = dir.filePath(QStringLiteral("dead"));
    ASSERT_TRUE(MakeDeadSocket(deadElsewhere));
    struct Case {
        const char* what;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"a file",
         [&] {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("keep") == 4;
         }},
        {"a directory", [&] { return QDir().mkdir(path); }},
        {"a fifo", [&] { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"a link to nothing", [&] { return QFile::link(dir.filePath("nothing"), path); }},
        {"a link to a dead socket of ours", [&] { return QFile::link(deadElsewhere, path); }},
        {"a dead socket of another user",
         [&] {
             // Giving the file to user 65534 takes the privilege to change owners; without it the
             // case stops at the check of make().
             return MakeDeadSocket(path) &&
                    ::lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What the case before left is either a directory or a single entry, and each of these two
        // calls clears one of them.
        QDir(path).removeRecursively();
        QFile::remove(path);
        ASSERT_TRUE(c.make());
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        const QString linkBefore = QFileInfo(path).symLinkTarget();

        QString error;
        EXPECT_FALSE(socket.Listen(path, &error));
        EXPECT_TRUE(error.startsWith(path + QStringLiteral(" "))) << error.toStdString();

        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
        // The same inode, mode and owner show that the entry was neither changed nor removed and
        // made anew.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(QFileInfo(path).symLinkTarget(), linkBefore);
    }
    // Nothing was created through the dangling link, and the dead socket was not removed through
    // the link that points to it.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nothing")));
    EXPECT_TRUE(QFileInfo(deadElsewhere).exists());

    // A name of 120 characters does not fit into sun_path, which holds 108 bytes on Linux. It must
    // be refused, since a cut path would put the socket elsewhere.
    const QString tooLong = dir.filePath(QString(120, QLatin1Char('n')));
    QString error;
    EXPECT_FALSE(socket.Listen(tooLong, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("too long"))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(tooLong));
}

TEST_F(ControlSocketTest, ASecondServerOnTheSamePathIsRefusedAndTheFirstKeepsAnswering) {
    Listen();
    ControlClient before(path);
    EXPECT_EQ(before.Ask("status"), "ok status");

    CControlSocket second{[](const std::string&) { return std::string("second"); }};
    QString error;
    EXPECT_FALSE(second.Listen(path, &error));
    EXPECT_EQ(error, path + QStringLiteral(" is the control socket of another running program"));
    // Closing the server that was refused must not remove the first one's socket file; the new
    // client below could not connect otherwise.
    second.Close();

    EXPECT_EQ(before.Ask("hr 90"), "ok hr 90");
    ControlClient after(path);
    EXPECT_EQ(after.Ask("status"), "ok status");
}

TEST_F(ControlSocketTest, ADeadSocketOfOursIsReplaced) {
    // Unlike the dead socket of another user in the test above, this one belongs to the user
    // running the test, so Listen() may take its place.
    ASSERT_TRUE(MakeDeadSocket(path));
    Listen();
    ControlClient client(path);
    EXPECT_EQ(client.Ask("status"), "ok status");
}

TEST_F(ControlSocketTest, SixteenClientsAreServedAndOneMoreIsRefused) {
    Listen();
    std::vector<std::unique_ptr<ControlClient>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<ControlClient>(path));
        // Waiting for each reply makes sure that the server has accepted this client before the
        // next one comes.
        EXPECT_EQ(clients.back()->Ask("hello " + std::to_string(i)),
                  "ok hello " + std::to_string(i));
    }
    ControlClient extra(path);
    // The refusal does not show in connect(); it comes as a line of text, followed by the close.
    ASSERT_TRUE(extra.Connected());
    EXPECT_EQ(extra.UntilClosed(), "error: too many control clients (at most 16)\n");
    for (const auto& client : clients) {
        EXPECT_EQ(client->Ask("still"), "ok still");
    }

    // Once one has gone, there is room again.
    const std::size_t open = OpenDescriptors();
    clients.front()->Close();
    // Both ends of a connection are in this process, so one client that goes frees two
    // descriptors: its own and the server's.
    ASSERT_TRUE(WaitFor([&] { return OpenDescriptors() == open - 2; }));
    ControlClient next(path);
    EXPECT_EQ(next.Ask("in"), "ok in");
}

TEST_F(ControlSocketTest, ClientsThatLeftUnnoticedDoNotKeepANewcomerOut) {
    Listen();
    const std::size_t open = OpenDescriptors();
    {
        std::vector<std::unique_ptr<ControlClient>> gone;
        for (int i = 0; i < 16; ++i) {
            gone.push_back(std::make_unique<ControlClient>(path));
            ASSERT_EQ(gone.back()->Ask("hello"), "ok hello");
        }
        // All of them close before the event loop runs again, as a burst of short connections.
        gone.clear();
        ControlClient newcomer(path);
        // The server may still count sixteen clients when this one arrives, so it has to find out
        // that they have left before it refuses anybody.
        EXPECT_EQ(newcomer.Ask("in"), "ok in");
    }
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() == open; }));
}

TEST_F(ControlSocketTest, ALineLongerThan4KiBGetsAnErrorAndItsClientIsClosed) {
    Listen();
    const std::string longest(4096, 'a');
    // The limit of 4096 bytes counts neither the LF nor the CR before it.
    for (const std::string& line : {longest + "\n", longest + "\r\n"}) {
        ControlClient client(path);
        ASSERT_TRUE(client.Send(line));
        EXPECT_EQ(client.Line(), "ok " + longest);
    }
    const std::string tooLong(4097, 'a');
    // The cases are one byte too many with its LF, the same without one, so that the server must
    // not wait for the end of the line, a second CR that counts as the 4097th byte, and 10 MiB
    // without an end.
    for (const std::string& sent :
         {tooLong + "\n", tooLong, longest + "\r\r\n", std::string(10 * 1024 * 1024, 'a')}) {
        SCOPED_TRACE(sent.size());
        run.clear();
        ControlClient client(path);
        ASSERT_TRUE(client.Send("before\n"));
        // The result is not checked, because the server may close the connection before it has
        // taken everything.
        client.Send(sent);
        EXPECT_EQ(client.UntilClosed(), "ok before\nerror: line longer than 4096 bytes\n");
        // The line before the long one ran and was answered; nothing of the long one reached the
        // handler.
        EXPECT_EQ(run, std::vector<std::string>{"before"});
    }
}

TEST_F(ControlSocketStallTest, AClientThatDoesNotReadIsClosedAndNeverHoldsUpTheOthers) {
    Listen();
    ControlClient deaf(path);
    ControlClient other(path);
    ASSERT_TRUE(deaf.Connected());
    const auto began = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    int asked = 0;
    const bool closed = WaitFor([&] {
        // Replies pile up unread on the deaf client; the other's are answered meanwhile.
        const ssize_t n =
            ::send(deaf.Fd(), "big\nbig\nbig\nbig\n", 16, MSG_NOSIGNAL | MSG_DONTWAIT);
        // The 16 bytes are four lines of "big". When the socket is full nothing is added, so
        // `sent` counts lines that were really handed over.
        sent += n == 16 ? 4 : 0;
        EXPECT_EQ(other.Ask("status"), "ok status");
        ++asked;
        pollfd hangUp{deaf.Fd(), POLLIN, 0};
        // Unread replies alone would make poll() return 1 as well, so POLLHUP is what tells that
        // the server has closed.
        return ::poll(&hangUp, 1, 0) == 1 && (hangUp.revents & POLLHUP) != 0;
    });
    ASSERT_TRUE(closed) << asked << " questions asked";
    // A close before the limit has passed would punish a client that is merely slow.
    EXPECT_GE(std::chrono::steady_clock::now() - began, kStall);
    EXPECT_EQ(other.Ask("still"), "ok still");

    // Once its replies waited, none of its lines ran; each one that ran has its reply, and the
    // reason comes last.
    const std::size_t ran = static_cast<std::size_t>(std::count(run.begin(), run.end(), "big"));
    // Some lines were sent but never executed: the server stopped running them once the replies
    // were stuck.
    EXPECT_LT(ran, sent);
    const std::optional<std::string> received = deaf.UntilClosed();
    ASSERT_TRUE(received);
    const std::string error = "error: replies not read for 500 ms\n";
    // Compared inside EXPECT_TRUE, so that a failure prints the sizes and the last bytes and not
    // the whole of both texts.
    EXPECT_TRUE(*received == BigReplies(ran) + error)
        << ran << " ran, " << received->size() << " bytes came, ending with "
        << received->substr(received->size() - std::min(received->size(), error.size()));
}

TEST_F(ControlSocketTest, APipeliningClientThatReadsAsItGoesGetsEveryReply) {
    Listen();
    ControlClient client(path);
    ASSERT_TRUE(client.Connected());
    constexpr std::size_t kBig = 600;
    // All lines at once, far more replies than the sockets hold; read by a thread of the client's
    // own, a little at a time.
    std::string lines;
    // 600 replies of 4000 bytes make 2.4 MB, so the server has to hold back lines and go on as
    // room appears.
    for (std::size_t i = 0; i < kBig; ++i) {
        lines += "big\n";
    }
    lines += "hr 150\n";
    const std::string expected = BigReplies(kBig) + "ok hr 150\n";
    std::string received;
    std::atomic<bool> done = false;
    // The main thread runs the server's event loop, so the reading is done beside it. `received`
    // has no lock: the main thread looks at it after join().
    std::thread reader([&] {
        std::array<char, 1024> buffer{};
        while (received.size() < expected.size()) {
            pollfd readable{client.Fd(), POLLIN, 0};
            const ssize_t n = ::poll(&readable, 1, 2 * kWaitMs) == 1
                                  ? ::recv(client.Fd(), buffer.data(), buffer.size(), 0)
                                  : 0;
            if (n <= 0) {
                break;
            }
            received.append(buffer.data(), static_cast<std::size_t>(n));
        }
        done = true;
    });
    const bool sent = client.Send(lines);
    const bool ended = WaitFor([&] { return done.load(); }, 4 * kWaitMs);
    // Shutting the socket down wakes the reader from poll(), so that join() returns soon.
    if (!ended) {
        ::shutdown(client.Fd(), SHUT_RDWR);
    }
    reader.join();
    // The assertions come after join(), because leaving the test with a running thread would end
    // the whole program.
    ASSERT_TRUE(sent);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(received == expected) << received.size() << " bytes of " << expected.size();
    ASSERT_EQ(run.size(), kBig + 1);
    EXPECT_EQ(run.back(), "hr 150");
}

TEST_F(ControlSocketTest, AFloodingClientDelaysNeitherAnotherClientNorTheEventLoop) {
    Listen();
    ControlClient flood(path);
    ControlClient other(path);
    ASSERT_TRUE(flood.Connected());
    // Far more lines than a turn runs, as much of them as the socket takes before the event loop
    // runs again.
    constexpr std::size_t kLines = 20000;
    std::string lines;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < kLines; ++i) {
        lines += "n " + std::to_string(i) + "\n";
        expected.push_back("ok n " + std::to_string(i));
    }
    // A single send without the event loop: the kernel takes what fits, and the server has not run
    // a line of it yet.
    const ssize_t taken =
        ::send(flood.Fd(), lines.data(), lines.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ASSERT_GT(taken, 0);
    const auto first =
        static_cast<std::size_t>(std::count(lines.begin(), lines.begin() + taken, '\n'));
    // Checks the ground for the test: with fewer lines waiting, the flood could be over before the
    // other client had its turn.
    ASSERT_GT(first, 10 * CControlSocket::kLinesPerTurn);

    // The other client is answered while most of the flood still waits.
    EXPECT_EQ(other.Ask("status"), "ok status");
    // If the server had worked off the flood first, `run` would hold at least `first` lines by
    // now.
    EXPECT_LT(run.size(), first / 2);
    // Every line of the flood gets its reply, in order.
    ASSERT_TRUE(flood.Send(std::string_view(lines).substr(static_cast<std::size_t>(taken))));
    EXPECT_EQ(flood.Lines(kLines), expected);

    // Lines slower than a turn run one a turn: the event loop goes round between them.
    int rounds = 0;
    QTimer round;
    QObject::connect(&round, &QTimer::timeout, [&] { ++rounds; });
    // A timer of 0 ms fires each time the event loop goes round, so `rounds` counts the passes.
    round.start(0);
    std::string slow;
    for (std::size_t i = 0; i < CControlSocket::kLinesPerTurn; ++i) {
        slow += "slow\n";
    }
    ASSERT_TRUE(flood.Send(slow));
    EXPECT_EQ(flood.Lines(CControlSocket::kLinesPerTurn),
              std::vector<std::string>(CControlSocket::kLinesPerTurn, "ok slow"));
    // With one line in each turn, n lines have n - 1 gaps between them, and the timer must have
    // fired in each gap.
    EXPECT_GE(rounds, static_cast<int>(CControlSocket::kLinesPerTurn) - 1);
}

TEST_F(ControlSocketTest, HalfALineRunsNothingAndARepliesOwedOutliveTheClientsHalfClose) {
    Listen();
    const std::size_t open = OpenDescriptors();
    {
        ControlClient client(path);
        ASSERT_TRUE(client.Send("hr 13"));
        // One descriptor is the client's and one the server's, so the server has accepted the
        // client before it goes away.
        ASSERT_TRUE(WaitFor([&] { return OpenDescriptors() == open + 2; }));
    }
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() == open; }));
    EXPECT_TRUE(run.empty());

    // As `echo status | socat - UNIX-CONNECT:...` does: a line, then the end of its input.
    ControlClient client(path);
    ASSERT_TRUE(client.Send("status\nhr 1"));
    // Ends the sending direction alone; the client can still read the reply it is owed. The
    // unfinished "hr 1" is dropped at that end and not taken as a line.
    ASSERT_EQ(::shutdown(client.Fd(), SHUT_WR), 0);
    EXPECT_EQ(client.UntilClosed(), "ok status\n");
    EXPECT_EQ(run, std::vector<std::string>{"status"});
}

TEST_F(ControlSocketTest, AThousandConnectionsLeaveNoDescriptorBehind) {
    Listen();
    const std::size_t open = OpenDescriptors();
    // At most one whole line each: after the first reply finds the client gone, nothing more runs.
    const std::string_view sent[] = {"", "status\n", "hr 1", "status\nhr 1", "big\n"};
    std::size_t lines = 0;
    for (int i = 0; i < 1000; ++i) {
        // The five texts take turns, 200 times each. Three of them hold one whole line, so 600
        // lines must have run in the end.
        const std::string_view bytes = sent[i % std::size(sent)];
        lines += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
        ControlClient client(path);
        ASSERT_TRUE(WaitFor([&] { return OpenDescriptors() == open + 2; })) << "cycle " << i;
        ASSERT_TRUE(client.Send(bytes));
        // Closed without reading, so the server meets clients that left before, during and after
        // their reply was written.
        client.Close();
        ASSERT_TRUE(WaitFor([&] { return OpenDescriptors() == open; })) << "cycle " << i;
    }
    EXPECT_EQ(run.size(), lines);
}

TEST_F(ControlSocketTest, OutOfDescriptorsItRestsAndLaterAcceptsTheWaitingClient) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to check a call";
#endif
    Listen();
    // Connected while the event loop stands still, so the server has not accepted it yet and will
    // need a descriptor to do so.
    ControlClient client(path);
    ASSERT_TRUE(client.Connected());
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // dup() returns the lowest free number. With that as the limit no new descriptor can be
    // opened: if it is 12, just 0 to 11 are allowed, and those are taken.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);

    const double cpuBefore = CpuMilliseconds();
    // The condition never holds, so the event loop runs for the full 1000 ms.
    WaitFor([] { return false; }, 1000);
    const double cpuUsed = CpuMilliseconds() - cpuBefore;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    // The waiting connection keeps the listening socket readable. A server that tried again
    // without a pause would use nearly the whole second of CPU time.
    EXPECT_LT(cpuUsed, 250.0);
    EXPECT_EQ(client.Ask("status"), "ok status");
}

TEST_F(ControlSocketTest, FlushAllSendsPendingRepliesWithoutTheEventLoop) {
    Listen();
    ControlClient client(path);
    // Big replies, unread, until the socket holds back some of them.
    std::size_t replied = 0;
    int waiting = 0;
    // FIONREAD tells how many bytes wait at the client. Once that is less than what the handler
    // has returned, the rest is still held by the server, which is the state this test needs.
    ASSERT_TRUE(WaitFor([&] {
        const std::size_t before = run.size();
        EXPECT_TRUE(client.Send("big\n"));
        EXPECT_TRUE(WaitFor([&] { return run.size() > before; }));
        replied += kBigReply;
        ::ioctl(client.Fd(), FIONREAD, &waiting);
        return static_cast<std::size_t>(waiting) < replied;
    }));

    // As an owner does before exit: the event loop does not run again.
    for (int round = 0; round < 100 && client.Received().size() < replied; ++round) {
        client.Receive();
        socket.FlushAll();
    }
    client.Receive();
    std::string expected;
    for (std::size_t i = 0; i < replied / kBigReply; ++i) {
        expected += std::string(kBigReply - 1, 'x') + "\n";
    }
    EXPECT_EQ(client.Received(), expected);
}

TEST_F(ControlSocketTest, TheHandlerMayRunTheEventLoopOrCloseTheSocket) {
    Listen();
    ControlClient waiting(path);
    ControlClient other(path);
    // Called from within the handler of "wait", so these lines arrive while that handler is still
    // at work.
    whileWaiting = [&] {
        EXPECT_TRUE(waiting.Send("last\n"));
        EXPECT_TRUE(other.Send("one\ntwo\nthree\n"));
    };
    ASSERT_TRUE(waiting.Send("wait\nafter\n"));
    EXPECT_EQ(waiting.Lines(3), (std::vector<std::string>{"ok wait", "ok after", "ok last"}));
    EXPECT_EQ(other.Lines(3), (std::vector<std::string>{"ok one", "ok two", "ok three"}));
    // The other client's three lines run inside the handler of "wait", but "after" and "last" come
    // from the client being served and must wait until that handler has returned, so that its
    // replies keep their order.
    EXPECT_EQ(run, (std::vector<std::string>{"wait", "one", "two", "three", "after", "last"}));

    ControlClient client(path);
    ASSERT_TRUE(client.Send("status\nclose\nnext\n"));
    // The reply to "status" was sent before the handler closed the socket; "close" itself gets no
    // reply and "next" does not run.
    EXPECT_EQ(client.UntilClosed(), "ok status\n");
    EXPECT_EQ(run, (std::vector<std::string>{"wait", "one", "two", "three", "after", "last",
                                             "status", "close"}));
    EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace

// Adds the stream "events" to the server. For each follower the socket hands over a push function,
// kept in `pushes`, and receives a function to call when that follower is no longer to be fed; a
// test feeds all of them with PushToAll().
class ControlStreamTest : public ControlSocketTest {
protected:
    void SetUp() override {
        ControlSocketTest::SetUp();
        socket.SetStream(
            "events",
            [this](StreamPush push) {
                // The slot is emptied and not erased, so the numbers that the other stop functions
                // hold stay right.
                const std::size_t id = pushes.size();
                pushes.push_back(std::move(push));
                return [this, id] { pushes[id] = nullptr; };
            },
            [] { return std::string("dropped"); });
        Listen();
    }
    // The followers' stop functions reach `pushes`: the socket ends them while it still exists.
    void TearDown() override { socket.Close(); }

    void PushToAll(std::string_view line) {
        for (std::size_t i = 0; i < pushes.size(); ++i) {
            if (pushes[i]) {
                pushes[i](line);
            }
        }
    }
    // Counts the slots that still hold a function, that is, the followers not yet stopped.
    std::size_t Following() const {
        return static_cast<std::size_t>(
            std::count_if(pushes.begin(), pushes.end(), [](const auto& push) { return !!push; }));
    }

    std::vector<StreamPush> pushes;
};

TEST_F(ControlStreamTest, AFollowerGetsOkThenTheStreamAndItsLinesAreNotRun) {
    ControlClient follower(path);
    ControlClient other(path);
    // "hr 1" arrives in the same piece as "events" and must be ignored, like "hr 2", which comes
    // when the stream is already running.
    ASSERT_TRUE(follower.Send("events\nhr 1\n"));
    EXPECT_EQ(follower.Line(), "ok");
    ASSERT_EQ(Following(), 1u);
    EXPECT_EQ(other.Ask("status"), "ok status");
    PushToAll("one");
    PushToAll("two");
    EXPECT_EQ(follower.Lines(2), (std::vector<std::string>{"one", "two"}));
    ASSERT_TRUE(follower.Send("hr 2\n"));
    // A full question and answer on the other connection gives the server time to read "hr 2"
    // before `run` is checked.
    EXPECT_EQ(other.Ask("again"), "ok again");
    EXPECT_EQ(run, (std::vector<std::string>{"status", "again"}));
    // "events" with more on its line is an ordinary command.
    EXPECT_EQ(other.Ask("events now"), "ok events now");
    EXPECT_EQ(Following(), 1u);
}

TEST_F(ControlStreamTest, AFollowerThatGoesOrFallsBehindIsNoLongerFedAndOneBehindIsTold) {
    ControlClient gone(path);
    ControlClient deaf(path);
    ControlClient other(path);
    EXPECT_EQ(gone.Ask("events"), "ok");
    EXPECT_EQ(deaf.Ask("events"), "ok");
    ASSERT_EQ(Following(), 2u);
    gone.Close();
    EXPECT_TRUE(WaitFor([&] { return Following() == 1u; }));
    const std::string big(1000, 'x');
    // Feeds lines of 1001 bytes with their LF, which nobody reads, until the server gives the
    // follower up and calls its stop function.
    EXPECT_TRUE(WaitFor([&] {
        PushToAll(big);
        return Following() == 0u;
    }));
    EXPECT_EQ(other.Ask("still"), "ok still");
    const std::string received = deaf.UntilClosed().value_or("(never closed)");
    // The last stream line has come whole, and the text given to SetStream follows as a line of
    // its own.
    EXPECT_TRUE(received.ends_with(big + "\ndropped\n"))
        << "ends with: " << received.substr(received.size() - std::min(received.size(), 40UL));
}
