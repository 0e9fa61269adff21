// The virtual port: a pseudo-terminal we hold, with a link for the station.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "IoSupport.h"
#include "serial/qt/VirtualPort.h"

namespace {

bool IsRawAt2400(int fd) {
    termios tio{};
    return ::tcgetattr(fd, &tio) == 0 && (tio.c_lflag & (ECHO | ICANON | ISIG)) == 0 &&
           (tio.c_oflag & OPOST) == 0 && (tio.c_iflag & (ICRNL | IXON)) == 0 &&
           ::cfgetospeed(&tio) == B2400;
}

bool IsExclusive(int fd) {
    int exclusive = 0;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// Opens the link as the next station; a hang-up not yet cleared shows as an exclusive line
// (which refuses other users' opens) and is waited out.
bool OpenAsNextStation(Station& station, const QString& path) {
    return WaitFor([&] {
        if (station.Open(path, false) && !IsExclusive(station.Fd())) {
            return true;
        }
        station.Close();
        return false;
    });
}

class VirtualPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
    QString linkPath = dir.filePath(QStringLiteral("trevano-tty"));
};

TEST_F(VirtualPortTest, StationsHangUpAndReopenTwentyTimesAndAreStillAnswered) {
    LinkedEngine link{dir.path(), {}, linkPath};
    ASSERT_EQ(link.OpenPath(linkPath), OpenAttempt::Opened)
        << link.serial.ErrorString().toStdString();
    ASSERT_TRUE(QFileInfo(linkPath).isSymLink());

    QProcess stty;
    stty.start(QStringLiteral("stty"), {QStringLiteral("-F"), linkPath, QStringLiteral("-a")});
    ASSERT_TRUE(stty.waitForFinished(kWaitMs));
    const QString settings = QString::fromLocal8Bit(stty.readAllStandardOutput());
    EXPECT_EQ(MissingSettings(settings, Raw8N1(2400)), QStringList()) << settings.toStdString();

    Station station;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(OpenAsNextStation(station, linkPath));
        EXPECT_TRUE(IsRawAt2400(station.Fd()));
        EXPECT_EQ(station.ReadWaiting(), "");

        // As a QSerialPort station does.
        ::ioctl(station.Fd(), TIOCEXCL);
        EXPECT_EQ(link.Ask(station, "B\r"), "B000\r");
        if (round % 2 == 1) {
            // A station that leaves its own settings behind.
            termios tio{};
            ::tcgetattr(station.Fd(), &tio);
            tio.c_lflag |= ECHO | ICANON;
            ::cfsetspeed(&tio, B9600);
            ::tcsetattr(station.Fd(), TCSANOW, &tio);
        }
        const auto sendAndAwaitReply = [&](const std::string& command) {
            const std::size_t sent = link.SendLines();
            return station.Send(command) && WaitFor([&] { return link.SendLines() > sent; });
        };
        if (round % 4 == 0) {
            // Hangs up before its reply is sent; the next station must not get it.
            const std::size_t sent = link.SendLines();
            ASSERT_TRUE(station.Send("H\r"));
            station.Close();
            ASSERT_TRUE(WaitFor([&] { return link.SendLines() > sent; }));
        }
        if (round % 4 == 2) {
            // Leaves its reply unread, and the next station opens before Trevano has seen the
            // hang-up: the reply is gone once Trevano has handled the next station's command.
            ASSERT_TRUE(sendAndAwaitReply("H\r"));
            station.Close();
            ASSERT_TRUE(station.Open(linkPath, false));
            ASSERT_TRUE(sendAndAwaitReply("D\r"));
            EXPECT_EQ(station.ReadWaiting(), "n000\r");
        }
        station.Close();
    }
    EXPECT_TRUE(link.serial.IsOpen());

    // Nobody on the line: the port stays quiet.
    const double before = CpuMilliseconds();
    WaitFor([] { return false; }, 1000);
    EXPECT_LT(CpuMilliseconds() - before, 250.0);

    ClosePort(link.serial, link.log);
    EXPECT_EQ(link.log.lines.back(), "串口成功关闭!");
    EXPECT_FALSE(QFileInfo(linkPath).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(linkPath));
}

TEST_F(VirtualPortTest, StationsOpeningAndClosingTheLinkAreToldOnceEachWay) {
    LinkedEngine link{dir.path(), {}, linkPath};
    ASSERT_EQ(link.OpenPath(linkPath), OpenAttempt::Opened)
        << link.serial.ErrorString().toStdString();
    std::vector<bool> told;
    QObject::connect(&link.serial, &CKeskSerial::stationPortChanged,
                     [&](bool open) { told.push_back(open); });
    bool back = false;
    QObject::connect(&link.serial, &CKeskSerial::cameBack, [&] { back = true; });
    // Every step ends on a change, so a change told twice or wrongly shows in the next list.
    const auto toldAfter = [&](const std::vector<bool>& expected) {
        WaitFor([&] { return told.size() >= expected.size(); });
        return told == expected;
    };

    Station first;
    Station second;
    ASSERT_TRUE(first.Open(linkPath, false));
    EXPECT_TRUE(toldAfter({true}));

    // Two stations at once hold the line open until both have gone.
    ASSERT_TRUE(second.Open(linkPath, false));
    first.Close();
    EXPECT_EQ(link.Ask(second, "B\r"), "B000\r");
    second.Close();
    EXPECT_TRUE(toldAfter({true, false}));

    // Opened and closed before the port looked: both are told, in order.
    ASSERT_TRUE(first.Open(linkPath, false));
    first.Close();
    EXPECT_TRUE(toldAfter({true, false, true, false}));

    // A hang-up cuts the station off unseen; the station that opens the line when it is back is
    // told as opened.
    ASSERT_TRUE(first.Open(linkPath, false));
    ASSERT_TRUE(toldAfter({true, false, true, false, true}));
    ASSERT_TRUE(link.serial.HangUp(0));
    ASSERT_TRUE(WaitFor([&] { return back; }));
    first.Close();
    ASSERT_TRUE(first.Open(linkPath, false));
    EXPECT_EQ(link.Ask(first, "B\r"), "B000\r");
    EXPECT_TRUE(toldAfter({true, false, true, false, true, true}));
}

TEST_F(VirtualPortTest, AnOwnerThatDoesNotReadIsNotWokenAgain) {
    LinkedEngine link{dir.path(), {}, linkPath};
    const std::optional<NumberedPort> port = [&]() -> std::optional<NumberedPort> {
        for (const NumberedPort& p : link.catalog.Ports()) {
            if (p.isVirtual) {
                return p;
            }
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(port);
    int notified = 0;
    ASSERT_EQ(link.serial.Open(port->number, [&](std::uint32_t) { ++notified; }), 0);
    link.serial.Activate();
    Station station;
    ASSERT_TRUE(station.Open(linkPath));
    ASSERT_TRUE(station.Send("B\r"));
    ASSERT_TRUE(WaitFor([&] { return notified > 0; }));

    const double before = CpuMilliseconds();
    WaitFor([] { return false; }, 1000);
    EXPECT_LT(CpuMilliseconds() - before, 250.0);
    EXPECT_EQ(notified, 1);

    // Reading everything re-arms the notification.
    std::array<char, 256> buffer{};
    std::uint32_t count = 0;
    link.serial.Read(buffer.data(), 256, &count);
    EXPECT_EQ(count, 2u);
    link.serial.Read(buffer.data(), 256, &count);
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(station.Send("D\r"));
    EXPECT_TRUE(WaitFor([&] { return notified == 2; }));
}

TEST_F(VirtualPortTest, APathThatIsNotItsOwnLinkIsRefusedAndLeftAlone) {
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QFile other(elsewhere);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("keep");
    other.close();

    // A terminal in use by someone else, as a socat link's is.
    const int otherMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(otherMaster, 0);
    ASSERT_EQ(::unlockpt(otherMaster), 0);
    const QString otherTerminal = QString::fromLocal8Bit(::ptsname(otherMaster));

    struct Case {
        const char* what;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"a file",
         [&] {
             QFile file(linkPath);
             return file.open(QIODevice::WriteOnly) && file.write("keep") == 4;
         }},
        {"a directory", [&] { return QDir().mkdir(linkPath); }},
        {"a link to a file", [&] { return QFile::link(elsewhere, linkPath); }},
        {"a link to a terminal device that is no pseudo-terminal",
         [&] { return QFile::link(QStringLiteral("/dev/tty"), linkPath); }},
        {"a link to a pseudo-terminal in use",
         [&] { return QFile::link(otherTerminal, linkPath); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(linkPath).removeRecursively();
        QFile::remove(linkPath);
        ASSERT_TRUE(c.make());
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(linkPath).constData(), &before), 0);
        const QString targetBefore = QFileInfo(linkPath).symLinkTarget();

        LinkedEngine link{dir.path(), {}, linkPath};
        EXPECT_EQ(link.OpenPath(linkPath), OpenAttempt::Failed);
        EXPECT_EQ(link.log.lines, (std::vector<std::string>{"串口打开不成功!"}));
        EXPECT_FALSE(link.serial.ErrorString().isEmpty());

        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(linkPath).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(QFileInfo(linkPath).symLinkTarget(), targetBefore);
    }
    ::close(otherMaster);
    QFile kept(elsewhere);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep");
}

TEST_F(VirtualPortTest, TheLinkOfAVirtualPortThatIsOpenIsNotTaken) {
    QString error;
    const std::unique_ptr<CVirtualPort> first = CVirtualPort::Create(linkPath, error);
    ASSERT_TRUE(first) << error.toStdString();

    EXPECT_EQ(CVirtualPort::Create(linkPath, error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QFileInfo(linkPath).symLinkTarget(), first->SlavePath());
}

}  // namespace
