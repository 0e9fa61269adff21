// Stable COM numbers for devices, kept in the settings, and the texts of the port list.
#include <QSettings>
#include <QTemporaryDir>

#include "IoSupport.h"
#include "serial/PortList.h"

namespace {

std::vector<std::string> Enumerate(CPortCatalog& catalog) {
    std::vector<std::string> texts;
    EnumerateSerialPorts(texts, catalog);
    return texts;
}

// The number in the text of `path`'s entry.
std::optional<std::int32_t> NumberOf(const std::vector<std::string>& texts, const QString& path) {
    for (const std::string& text : texts) {
        if (text.find(path.toStdString() + " ") != std::string::npos) {
            return FindPortNumber(text);
        }
    }
    return std::nullopt;
}

class PortCatalogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("settings.ini"));
};

TEST_F(PortCatalogTest, NumbersStayAcrossRunsAndANewDeviceGetsTheLowestFreeNumber) {
    const QString a = Path("linkA");
    const QString b = Path("linkB");
    const QString c = Path("linkC");
    const QString virtualLink = Path("trevano-tty");
    std::vector<std::string> first;
    {
        QSettings settings(ini, QSettings::IniFormat);
        CPortCatalog catalog(settings, {a, b}, virtualLink);
        first = Enumerate(catalog);
        EXPECT_EQ(catalog.Find(*NumberOf(first, b))->path, b);
        EXPECT_TRUE(catalog.Find(*NumberOf(first, virtualLink))->isVirtual);
        EXPECT_FALSE(catalog.Find(0));
        EXPECT_FALSE(catalog.Find(-3));
    }
    {
        QSettings settings(ini, QSettings::IniFormat);
        // Whoever took the number of `a` has gone: `c` gets it, the others keep theirs.
        const std::int32_t freed = *NumberOf(first, a);
        settings.remove(QStringLiteral("SerialPorts/COM%1").arg(freed));
        CPortCatalog catalog(settings, {c, b}, virtualLink);
        const std::vector<std::string> second = Enumerate(catalog);
        EXPECT_EQ(NumberOf(second, b), NumberOf(first, b));
        EXPECT_EQ(NumberOf(second, virtualLink), NumberOf(first, virtualLink));
        EXPECT_EQ(NumberOf(second, c), freed);
    }
}

TEST_F(PortCatalogTest, TextsShowPathAndDescriptionAndTheirFirstComNumberIsTheirOwn) {
    QSettings settings(ini, QSettings::IniFormat);
    const QString tricky = Path("COM1");
    CPortCatalog catalog(settings, {tricky, QStringLiteral("COMPORT"), Path("plain")},
                         Path("trevano-tty"));
    const std::vector<CPortCatalog::Port> ports = catalog.Ports();
    ASSERT_GE(ports.size(), 4u);
    for (const CPortCatalog::Port& port : ports) {
        const std::string text = PortEntryText(port).toStdString();
        SCOPED_TRACE(text);
        EXPECT_TRUE(IsListedPortText(text));
        EXPECT_EQ(FindPortNumber(text), port.number);
        EXPECT_NE(text.find(port.path.toStdString()), std::string::npos);
        EXPECT_NE(text.find(port.description.toStdString()), std::string::npos);
    }
    EXPECT_EQ(
        PortEntryText({QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FTDI adapter"), 3, false}),
        QStringLiteral("/dev/ttyUSB0 - FTDI adapter (COM3)"));
    EXPECT_EQ(PortEntryText({QStringLiteral("/tmp/COM1"), QString(), 4, false}),
              QStringLiteral("(COM4) /tmp/COM1"));
}

TEST_F(PortCatalogTest, TheSavedPortIsSelectedAgainAfterARestart) {
    const QString a = Path("linkA");
    const QString b = Path("linkB");
    std::string saved;
    {
        QSettings settings(ini, QSettings::IniFormat);
        CPortCatalog catalog(settings, {a, b}, {});
        for (const CPortCatalog::Port& port : catalog.Ports()) {
            if (port.path == b) {
                saved = PortEntryText(port).toStdString();
            }
        }
        ASSERT_FALSE(saved.empty());
    }
    QSettings settings(ini, QSettings::IniFormat);
    CPortCatalog catalog(settings, {Path("new"), b, a}, {});
    std::vector<std::string> entries;
    std::int32_t nPort = -1;
    std::string strPort = saved;
    RefreshPortList(entries, nPort, strPort, Enumerate(catalog));
    ASSERT_GE(nPort, 0);
    EXPECT_EQ(entries[static_cast<std::size_t>(nPort)], saved);
    EXPECT_EQ(strPort, saved);
}

}  // namespace
