// Stable COM numbers for devices, kept in the settings, and the texts of the port list.
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "IoSupport.h"
#include "serial/PortList.h"

namespace {

// Checks how the catalog gives out COM numbers, keeps them as SerialPorts/COM<n> keys in an ini
// file and shows them in the texts of the port list. A restart is played by building new settings
// and a new catalog over the same ini file. The tests mostly read a number back out of the
// enumerated texts, so numbering and text layout are checked together.
std::vector<std::string> Enumerate(CPortCatalog& catalog) {
    std::vector<std::string> texts;
    EnumerateSerialPorts(texts, catalog);
    return texts;
}

// The number in the text of `path`'s entry.
std::optional<std::int32_t> NumberOf(const std::vector<std::string>& texts, const QString& path) {
    // The space after the path keeps `linkA` from matching a longer path such as `linkAB`. It also
    // means that the text must go on after the path, as "path - description (COM3)" does.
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
        // The block ends the first run: QSettings writes its pending changes when it is destroyed,
        // so the second run finds the numbers in the file.
        QSettings settings(ini, QSettings::IniFormat);
        CPortCatalog catalog(settings, {a, b}, virtualLink);
        first = Enumerate(catalog);
        EXPECT_EQ(catalog.Find(*NumberOf(first, b))->path, b);
        EXPECT_TRUE(catalog.Find(*NumberOf(first, virtualLink))->isVirtual);
        // Zero and negative numbers belong to no port, so the lookup must come back empty.
        EXPECT_FALSE(catalog.Find(0));
        EXPECT_FALSE(catalog.Find(-3));
    }
    {
        QSettings settings(ini, QSettings::IniFormat);
        // Whoever took the number of `a` has gone: `c` gets it, the others keep theirs.
        const std::int32_t freed = *NumberOf(first, a);
        // With `a` on 1 and `b` on 2, for example, this leaves a gap at 1. `c` must fill that gap,
        // not take a number after the highest one in use.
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
    // Both this name and COMPORT could mislead a search for "COM" in the text: the first carries a
    // number that is not the port's, the second has no digits after it.
    const QString tricky = Path("COM1");
    CPortCatalog catalog(settings, {tricky, QStringLiteral("COMPORT"), Path("plain")},
                         Path("trevano-tty"));
    const std::vector<NumberedPort> ports = catalog.Ports();
    // Three given paths and the virtual port make four; devices of the machine running the test
    // may add more.
    ASSERT_GE(ports.size(), 4u);
    for (const NumberedPort& port : ports) {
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
    // With the number at the end, a search would find the 1 of the path first. In front, the 4 is
    // found first; the path above holds no COM number, so its own can stay at the end.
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
        for (const NumberedPort& port : catalog.Ports()) {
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
    // Nothing is selected yet (-1), so the saved text alone must lead to the entry. The number is
    // part of that text, so this also needs `b` to have kept its number although the list of
    // devices changed.
    RefreshPortList(entries, nPort, strPort, Enumerate(catalog));
    ASSERT_GE(nPort, 0);
    EXPECT_EQ(entries[static_cast<std::size_t>(nPort)], saved);
    EXPECT_EQ(strPort, saved);
}

TEST_F(PortCatalogTest, PathsThatAreGoneGiveTheirNumbersBackButDevicesKeepTheirs) {
    const QString present = Path("present");
    // Opening for writing creates the file, and the temporary QFile closes it again at the end of
    // the statement.
    ASSERT_TRUE(QFile(present).open(QIODevice::WriteOnly));
    const QString dangling = Path("dangling");
    ASSERT_TRUE(QFile::link(Path("nowhere"), dangling));
    const QString offered = Path("offered");
    struct Saved {
        const char* what;
        QString path;
        bool kept;
    };
    const Saved saved[] = {
        {"an unplugged device, which comes back with its number", "/dev/ttyTrevanoGone0", true},
        {"a file that is there", present, true},
        {"a path given again, there or not", offered, true},
        {"a path that has gone", Path("gone"), false},
        {"a link whose target has gone", dangling, false},
        {"a pseudo-terminal that has gone", "/dev/pts/98765", false},
    };
    // Row i is saved as COM i + 1, so `offered`, at index 2, has number 3 and must still have it
    // at the end.
    const auto key = [](std::size_t i) { return QStringLiteral("SerialPorts/COM%1").arg(i + 1); };
    QSettings settings(ini, QSettings::IniFormat);
    for (std::size_t i = 0; i < std::size(saved); ++i) {
        settings.setValue(key(i), saved[i].path);
    }
    CPortCatalog catalog(settings, {offered}, {});
    const std::vector<std::string> texts = Enumerate(catalog);
    for (std::size_t i = 0; i < std::size(saved); ++i) {
        SCOPED_TRACE(saved[i].what);
        // A number given back may have gone to a device of this machine at once.
        EXPECT_EQ(settings.value(key(i)).toString() == saved[i].path, saved[i].kept);
    }
    EXPECT_EQ(NumberOf(texts, offered), 3);
}

TEST_F(PortCatalogTest, LinksThatComeAndGoReuseOneNumber) {
    std::optional<std::int32_t> first;
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        const QString link = dir.filePath(QStringLiteral("link%1").arg(run));
        // The target exists, so the link does not count as dangling while it is there.
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), link));
        QSettings settings(ini, QSettings::IniFormat);
        CPortCatalog catalog(settings, {link}, Path("trevano-tty"));
        const std::optional<std::int32_t> number = NumberOf(Enumerate(catalog), link);
        ASSERT_TRUE(number);
        // The first run sets the number; in later runs value_or leaves it as it is, so each run is
        // compared with the first.
        first = first.value_or(*number);
        EXPECT_EQ(number, first);
        // The next run finds this path gone and can give its number to the next link. Otherwise 50
        // runs would use up 50 numbers.
        ASSERT_TRUE(QFile::remove(link));
    }
}

}  // namespace
