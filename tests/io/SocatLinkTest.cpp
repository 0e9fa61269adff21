// A device given by path (a socat link) through CKeskSerial and the engine.
#include <sys/ioctl.h>

#include "IoSupport.h"

namespace {

// Opens one end of a socat pair as the serial port and lets a station talk on the other end, so
// commands and replies cross a real line between them. The tests check the line settings, the
// answers, the loss of the device and the limit on queued output; the last one needs no device and
// checks a port that was never opened. The members depend on their order: the pair needs the
// directory, and the engine needs the pair's path.
class SocatLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(socat.Started());
    }

    QTemporaryDir dir;
    SocatPair socat{dir.path()};
    LinkedEngine link{dir.path(), {socat.ours}, {}};
    Station station;
};

TEST_F(SocatLinkTest, OpensAtTheModelsSpeedWith8N1AndAnswersTheStation) {
    // The model is set before each opening because the port takes its speed from it: 2400 baud for
    // model 0, 4800 for model 1.
    for (const auto& [model, baud] : {std::pair{0, 2400}, {1, 4800}}) {
        link.engine.m_nModel = model;
        ASSERT_EQ(link.OpenPath(socat.ours), OpenAttempt::Opened)
            << link.serial.ErrorString().toStdString();
        ASSERT_EQ(link.log.lines.size(), 1u);
        EXPECT_NE(link.log.lines[0].find("串口已经打开(Ergo"), std::string::npos);

        const QString stty = SttyOn(OwnDescriptorFor(socat.ours));
        EXPECT_EQ(MissingSettings(stty, Raw8N1(baud)), QStringList()) << stty.toStdString();

        ASSERT_TRUE(station.Open(socat.station));
        EXPECT_EQ(link.Ask(station, "I\r"), model == 0 ? "V02.04.03\r" : "0900P10V243\r");
        EXPECT_EQ(link.Ask(station, "B\r"), "B000\r");
        station.Close();

        ClosePort(link.serial, link.log);
        EXPECT_EQ(link.log.lines.back(), "串口成功关闭!");
        EXPECT_FALSE(link.serial.IsOpen());
    }
    // A pseudo-terminal has no DTR or RTS; raising them did not count as losing the device.
    EXPECT_EQ(link.lost, 0);
}

TEST_F(SocatLinkTest, ALostDeviceClosesThePortReportsItOnceAndCostsNoProcessorTime) {
    ASSERT_EQ(link.OpenPath(socat.ours), OpenAttempt::Opened);
    ASSERT_TRUE(station.Open(socat.station));
    ASSERT_EQ(link.Ask(station, "B\r"), "B000\r");

    socat.Kill();
    ASSERT_TRUE(WaitFor([&] { return link.lost > 0; }));
    EXPECT_FALSE(link.serial.IsOpen());
    EXPECT_EQ(link.log.lines.back(), "串口设备已断开，串口已关闭!");

    // Let the event loop run a second: a port left open would spin on its errors.
    const double before = CpuMilliseconds();
    // The condition is never true, so this runs the event loop for the full 1000 ms. The limit of
    // 250 ms below is a quarter of one processor, well under what a spinning loop would use.
    WaitFor([] { return false; }, 1000);
    const double used = CpuMilliseconds() - before;
    EXPECT_LT(used, 250.0);
    EXPECT_EQ(link.lost, 1);

    // The operator can close (nothing to close) and open again once the device is back.
    ClosePort(link.serial, link.log);
    EXPECT_EQ(link.log.lines.back(), "串口成功关闭!");
    // The new pair is made in the same directory, so the path in `socat.ours` leads to a device
    // again.
    SocatPair again(dir.path());
    ASSERT_TRUE(again.Started());
    ASSERT_EQ(link.OpenPath(socat.ours), OpenAttempt::Opened);
    ASSERT_TRUE(station.Open(again.station));
    EXPECT_EQ(link.Ask(station, "B\r"), "B000\r");
}

TEST_F(SocatLinkTest, WhatIsQueuedForAStationThatDoesNotReadIsBounded) {
    ASSERT_EQ(link.OpenPath(socat.ours), OpenAttempt::Opened);
    ASSERT_TRUE(station.Open(socat.station));
    const std::string chunk(1024, 'x');
    std::uint64_t taken = 0;
    std::uint32_t written = 1;
    ASSERT_TRUE(WaitFor([&] {
        // The station reads nothing, so the line fills up and at last a write takes zero bytes.
        // Without a bound on the queue that would not happen and the wait would fail.
        link.serial.Write(chunk.data(), static_cast<std::uint32_t>(chunk.size()), &written);
        taken += written;
        return written == 0;
    }));
    // 4 MiB is 4096 chunks, and covers what the port queues as well as what socat and the
    // terminals hold.
    EXPECT_LT(taken, 4u * 1024 * 1024);
    EXPECT_TRUE(link.serial.IsOpen());
    // What was taken reached the station's side of the line.
    int waiting = 0;
    ::ioctl(station.Fd(), FIONREAD, &waiting);
    EXPECT_GT(waiting, 0);
}

TEST(ClosedSerialTest, ReadAndWriteOnAClosedPortStoreZeroAndReturnAtOnce) {
    QTemporaryDir dir;
    LinkedEngine link{dir.path(), {}, {}};
    std::array<char, 256> buffer{};
    // Starting at 99 shows that the failing calls store the zero themselves.
    std::uint32_t count = 99;
    std::uint32_t written = 99;
    EXPECT_NE(link.serial.Read(buffer.data(), 256, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(link.serial.Write("B\r", 2, &written), 0);
    EXPECT_EQ(written, 0u);
    for (const std::int32_t port : {0, -1, 1, 2147483647}) {
        EXPECT_NE(link.serial.Open(port, {}), 0) << port;
        EXPECT_FALSE(link.serial.IsOpen());
    }
    // Each opening above was refused, so the port is still closed and these calls must report
    // failure too.
    EXPECT_NE(link.serial.Setup(2400, 8, 0, 0), 0);
    EXPECT_NE(link.serial.Activate(), 0);
    EXPECT_NE(link.serial.Close(), 0);
}

}  // namespace
