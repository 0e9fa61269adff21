// An owner that reads only a share of what waits, as the engine does under a flood, is notified
// again for the rest, on both kinds of port.
#include <array>
#include <string>

#include "IoSupport.h"

namespace {

// Floods a port with 3000 bytes while its owner takes at most 256 at each notification, so the
// flood arrives whole only if the port keeps notifying while bytes wait. The same body runs once
// for a socat device given by path and once for the virtual port. The reader handed to Open adds
// to a count that the final wait compares with the size of the flood.
enum class PortKind { Virtual, Device };

class NotifyAgainTest : public ::testing::TestWithParam<PortKind> {};

TEST_P(NotifyAgainTest, AnOwnerThatLeavesBytesWaitingIsNotifiedAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const bool device = GetParam() == PortKind::Device;
    std::unique_ptr<SocatPair> socat;
    if (device) {
        socat = std::make_unique<SocatPair>(dir.path());
        ASSERT_TRUE(socat->Started());
    }
    const QString linkPath = dir.filePath(QStringLiteral("trevano-tty"));
    LinkedEngine link{dir.path(), device ? QStringList{socat->ours} : QStringList{},
                      device ? QString() : linkPath};
    const QString ours = device ? socat->ours : linkPath;
    std::int32_t number = link.NumberFor(ours);
    for (const NumberedPort& p : link.catalog.Ports()) {
        if (!device && p.isVirtual) {
            number = p.number;
        }
    }
    std::size_t received = 0;
    const auto readOneShare = [&](std::uint32_t) {
        std::array<char, 256> buffer{};
        std::uint32_t count = 0;
        link.serial.Read(buffer.data(), buffer.size(), &count);
        received += count;
    };
    ASSERT_EQ(link.serial.Open(number, readOneShare), 0);
    link.serial.Setup(2400, 8, kParityNone, kOneStopBit);
    link.serial.Activate();

    Station station;
    ASSERT_TRUE(station.Open(device ? socat->station : linkPath));
    // One notification can take 256 bytes at most, so 3000 bytes need at least 12 of them: 11 full
    // shares make 2816, and 184 are left.
    const std::string flood(3000, 'z');
    ASSERT_TRUE(station.Send(flood));
    EXPECT_TRUE(WaitFor([&] { return received == flood.size(); })) << received;
    // The reader refers to `received`, which is destroyed before `link`, so the port is closed
    // while both still exist.
    link.serial.Close();
}

INSTANTIATE_TEST_SUITE_P(Ports, NotifyAgainTest,
                         ::testing::Values(PortKind::Virtual, PortKind::Device),
                         [](const auto& info) {
                             return info.param == PortKind::Virtual ? "Virtual" : "Device";
                         });

}  // namespace
