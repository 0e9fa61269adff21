// Whose link it is: the virtual port takes over a link only when its lock file, which must be
// ours, records exactly that link; everything else is refused and left as it was.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

#include "IoSupport.h"
#include "serial/qt/VirtualPort.h"

namespace {

// Someone else, for the cases that need another user's files (only root can make them).
constexpr uid_t kOtherUser = 65534;

struct FileState {
    bool present = false;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    QString target;
    QByteArray content;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    FileState state{true, st.st_ino, st.st_mode, st.st_uid, QFileInfo(path).symLinkTarget(), {}};
    if (S_ISREG(st.st_mode)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            state.content = file.readAll();
        }
    }
    return state;
}

bool WriteFile(const QString& path, const QByteArray& content, mode_t mode = 0600) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// What a run records in its lock file for the link at `path`: its target and its inode.
QByteArray RecordOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return QFile::encodeName(QFileInfo(path).symLinkTarget()) + '\n' +
           QByteArray::number(static_cast<qulonglong>(st.st_ino)) + '\n';
}

class LinkOwnershipTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A terminal in use, as a socat link's is; and the number of one that has gone.
        m_terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_terminal, 0);
        ASSERT_EQ(::unlockpt(m_terminal), 0);
        terminalInUse = QString::fromLocal8Bit(::ptsname(m_terminal));
    }
    void TearDown() override { ::close(m_terminal); }

    QStringList Entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    }

    QTemporaryDir dir;
    QString linkPath = dir.filePath(QStringLiteral("station"));
    QString lockPath = linkPath + QStringLiteral(".lock");
    QString terminalInUse;
    const QString terminalGone = QStringLiteral("/dev/pts/98765");

private:
    int m_terminal = -1;
};

TEST_F(LinkOwnershipTest, ALinkLeftByAKilledRunIsReplacedAndBothFilesGoAtTheEnd) {
    // A killed run leaves its link and its lock file; the link's terminal may have gone, or its
    // number may belong to somebody else's terminal by now.
    for (const QString& target : {terminalGone, terminalInUse}) {
        SCOPED_TRACE(target.toStdString());
        QFile::remove(linkPath);
        ASSERT_TRUE(QFile::link(target, linkPath));
        ASSERT_TRUE(WriteFile(lockPath, RecordOf(linkPath)));

        QString error;
        std::unique_ptr<CVirtualPort> port = CVirtualPort::Create(linkPath, error);
        ASSERT_TRUE(port) << error.toStdString();
        EXPECT_EQ(QFileInfo(linkPath).symLinkTarget(), port->SlavePath());
        EXPECT_EQ(StateOf(lockPath).content, RecordOf(linkPath));

        port.reset();
        EXPECT_EQ(Entries(), QStringList());
    }
}

TEST_F(LinkOwnershipTest, WhatTheLockFileDoesNotProveOursIsRefusedAndLeftAsItWas) {
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    const QString victim = dir.filePath(QStringLiteral("victim"));
    struct Case {
        const char* what;
        QString target;  // of the link at the path; none when empty
        // Makes the lock file beside a link to `target`; false when this user cannot.
        std::function<bool()> makeLock;
    };
    const auto record = [&] { return RecordOf(linkPath); };
    const Case cases[] = {
        {"no lock file, a link to a terminal in use (socat's)", terminalInUse, [] { return true; }},
        {"no lock file, a link to a terminal that has gone", terminalGone, [] { return true; }},
        {"the empty lock file an older clean run left, a link to a terminal in use", terminalInUse,
         [&] { return WriteFile(lockPath, {}); }},
        {"a lock file that records another terminal", terminalInUse,
         [&] { return WriteFile(lockPath, "/dev/pts/98764\n1\n"); }},
        {"a lock file that records the terminal but another link", terminalInUse,
         [&] {
             QByteArray other = record();
             other.insert(other.indexOf('\n') + 1, '9');
             return WriteFile(lockPath, other);
         }},
        {"a lock file that others may open", terminalInUse,
         [&] { return WriteFile(lockPath, record(), 0644); }},
        {"a lock file with a second name", terminalInUse,
         [&] {
             return WriteFile(lockPath, record()) &&
                    ::link(QFile::encodeName(lockPath).constData(),
                           QFile::encodeName(elsewhere).constData()) == 0;
         }},
        {"a lock file that is a link to a true record", terminalInUse,
         [&] { return WriteFile(elsewhere, record()) && QFile::link(elsewhere, lockPath); }},
        {"no link, a lock file that is a link to where somebody wants a file made", QString(),
         [&] { return QFile::link(victim, lockPath); }},
        {"a lock file of another user", terminalInUse,
         [&] {
             return ::geteuid() == 0 && WriteFile(lockPath, record(), 0666) &&
                    ::chown(QFile::encodeName(lockPath).constData(), kOtherUser, kOtherUser) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& entry : Entries()) {
            QFile::remove(dir.filePath(entry));
        }
        ASSERT_TRUE(c.target.isEmpty() || QFile::link(c.target, linkPath));
        if (!c.makeLock()) {
            std::printf("skipped (needs root): %s\n", c.what);
            continue;
        }
        const QStringList entriesBefore = Entries();
        const FileState linkBefore = StateOf(linkPath);
        const FileState lockBefore = StateOf(lockPath);
        const FileState elsewhereBefore = StateOf(elsewhere);

        QString error;
        EXPECT_EQ(CVirtualPort::Create(linkPath, error), nullptr);
        EXPECT_TRUE(error.startsWith(linkPath)) << error.toStdString();

        EXPECT_EQ(Entries(), entriesBefore);
        EXPECT_EQ(StateOf(linkPath), linkBefore);
        EXPECT_EQ(StateOf(lockPath), lockBefore);
        EXPECT_EQ(StateOf(elsewhere), elsewhereBefore);
        EXPECT_FALSE(StateOf(victim).present);
    }
}

TEST_F(LinkOwnershipTest, TemporaryNamesCannotBeTakenFirst) {
    // Every name of the form "<link>.new.<pid>.<n>" that a foreseeable scheme would try.
    for (int n = 0; n <= 100; ++n) {
        ASSERT_TRUE(WriteFile(linkPath + QStringLiteral(".new.%1.%2").arg(::getpid()).arg(n), {}));
    }
    const QStringList planted = Entries();
    QString error;
    std::unique_ptr<CVirtualPort> port = CVirtualPort::Create(linkPath, error);
    ASSERT_TRUE(port) << error.toStdString();
    port.reset();
    EXPECT_EQ(Entries(), planted);
}

}  // namespace
