// Line settings in their DCB coding, on a device given by path and on the virtual port.
#include "IoSupport.h"

namespace {

struct Coding {
    std::int32_t baud;
    std::int32_t dataBits;
    std::int32_t parity;
    std::int32_t stopBits;
    QStringList shown;  // by `stty -a` on our side
};

class LineSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(socat.Started());
    }

    // Pseudo-terminals carry no parity and always 8 data bits, so only speed and stop bits
    // show; the codings of the others are checked against a real device only.
    void ExpectCodingsOn(const QString& path) {
        const Coding valid[] = {
            {4800, 8, kParityNone, kTwoStopBits, {"speed 4800 baud", "cs8", "-parenb", "cstopb"}},
            {9600, 8, kParityNone, kOneStopBit, {"speed 9600 baud", "cs8", "-parenb", "-cstopb"}},
        };
        ASSERT_EQ(link.serial.Open(link.NumberFor(path), {}), 0)
            << link.serial.ErrorString().toStdString();
        for (const Coding& c : valid) {
            EXPECT_EQ(link.serial.Setup(c.baud, c.dataBits, c.parity, c.stopBits), 0);
            const QString stty = SttyOn(OwnDescriptorFor(path));
            EXPECT_EQ(MissingSettings(stty, c.shown), QStringList()) << stty.toStdString();
        }
        const Coding refused[] = {
            {2400, 9, kParityNone, kOneStopBit, {}}, {2400, 4, kParityNone, kOneStopBit, {}},
            {2400, 8, 5, kOneStopBit, {}},           {2400, 8, kParityNone, 1, {}},
            {0, 8, kParityNone, kOneStopBit, {}},    {-2400, 8, kParityNone, kOneStopBit, {}},
        };
        for (const Coding& c : refused) {
            EXPECT_NE(link.serial.Setup(c.baud, c.dataBits, c.parity, c.stopBits), 0)
                << c.baud << " " << c.dataBits << " " << c.parity << " " << c.stopBits;
        }
        EXPECT_TRUE(link.serial.IsOpen());
    }

    QTemporaryDir dir;
    SocatPair socat{dir.path()};
    QString virtualLink = dir.filePath(QStringLiteral("trevano-tty"));
    LinkedEngine link{dir.path(), {socat.ours}, virtualLink};
};

TEST_F(LineSettingsTest, OnADeviceGivenByPath) { ExpectCodingsOn(socat.ours); }

TEST_F(LineSettingsTest, OnTheVirtualPort) {
    ExpectCodingsOn(virtualLink);
    // What it cannot carry it refuses, and the line stays as it was.
    EXPECT_NE(link.serial.Setup(2400, 7, kParityEven, kOneStopBit), 0);
    const QString stty = SttyOn(OwnDescriptorFor(virtualLink));
    EXPECT_EQ(MissingSettings(stty, {"speed 9600 baud", "cs8", "-parenb"}), QStringList())
        << stty.toStdString();
}

}  // namespace
