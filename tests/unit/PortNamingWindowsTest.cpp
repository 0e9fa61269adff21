// On Windows the catalog numbers a port by its own COM name and keeps nothing in the settings.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>

#include "serial/PortList.h"
#include "serial/qt/PortCatalog.h"

namespace {

struct NamingCase {
    QStringList devices;
    // Empty for a device whose name holds no COM number; such a port must not be listed under its
    // path.
    std::optional<std::int32_t> number;
    // Empty where the platform may list the port with a description of its own.
    QString entry;
};

class PortNamingTest : public ::testing::TestWithParam<NamingCase> {};

TEST_P(PortNamingTest, ListsThePortOnceByItsOwnNumber) {
    const NamingCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A file in a temporary folder keeps the test away from the user's own settings and starts
    // without keys.
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    CPortCatalog catalog(settings, c.devices, QString());
    const std::vector<NumberedPort> ports = catalog.Ports();

    for (const QString& device : c.devices) {
        // A path from the case may appear only with the expected number. Where none is expected,
        // the comparison with an empty optional is true for any number, so a listing at all fails.
        EXPECT_TRUE(std::none_of(ports.begin(), ports.end(), [&](const NumberedPort& port) {
            return port.path == device && port.number != c.number;
        })) << device.toStdString();
    }
    if (c.number) {
        const auto numbered = std::count_if(ports.begin(), ports.end(), [&](const NumberedPort& p) {
            return p.number == *c.number;
        });
        // COM12 and \\.\COM12 name the same port, so giving both must still yield one entry.
        EXPECT_EQ(numbered, 1);
        const auto port = std::find_if(ports.begin(), ports.end(), [&](const NumberedPort& p) {
            return p.number == *c.number;
        });
        // Stops the test here, as the iterator is dereferenced next.
        ASSERT_NE(port, ports.end());
        const std::string entry = PortEntryText(*port).toStdString();
        EXPECT_TRUE(IsListedPortText(entry)) << entry;
        // The entry text has to lead back to the number it was made from.
        EXPECT_EQ(FindPortNumber(entry), c.number) << entry;
        if (!c.entry.isEmpty()) {
            EXPECT_EQ(entry, c.entry.toStdString());
        }
        const std::optional<NumberedPort> found = catalog.Find(*c.number);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, QStringLiteral(R"(\\.\COM%1)").arg(*c.number));
    }
    // Checked last, after listing and finding, so a key written by either would show.
    EXPECT_TRUE(settings.allKeys().isEmpty()) << settings.allKeys().join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortNamingTest,
    ::testing::Values(
        NamingCase{{QStringLiteral("COM3")}, 3, QString()},
        NamingCase{{QStringLiteral("COM12")}, 12, QStringLiteral("串口 (COM12)")},
        NamingCase{{QStringLiteral(R"(\\.\COM12)")}, 12, QStringLiteral("串口 (COM12)")},
        NamingCase{{QStringLiteral("COM12"), QStringLiteral(R"(\\.\COM12)")}, 12,
                   QStringLiteral("串口 (COM12)")},
        NamingCase{{QStringLiteral(R"(\\.\CNCA0)")}, std::nullopt, QString()}));

TEST(PortNamingTest, FindsAnyNumberByItsNameWhetherOrNotListed) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    const CPortCatalog catalog(settings, {}, QString());
    // Nothing was given for 77, yet the path is built from the number alone; 0 is no valid port
    // number and finds nothing.
    EXPECT_EQ(catalog.Find(77)->path, QStringLiteral(R"(\\.\COM77)"));
    EXPECT_FALSE(catalog.Find(0));
}

}  // namespace
