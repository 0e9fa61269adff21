#pragma once

#include <QByteArray>
#include <QString>

// The lock file "<link>.lock" beside the virtual port's link. A run holds it (flock) while its
// link is in use, and keeps in it the record of that link: the terminal it points at and the
// link's own inode number, one line each. A link at that path is a leftover of an earlier run of
// ours exactly when the record describes it and nobody holds the lock. The file is trusted only
// when it is ours: opened without following a link, then checked to be a regular file of this
// user with one name that nobody else may open.
class CLinkLock {
public:
    CLinkLock() = default;
    // Lets go, as `Release` does.
    ~CLinkLock();
    CLinkLock(const CLinkLock&) = delete;
    CLinkLock& operator=(const CLinkLock&) = delete;

    // Takes the lock of the link at `link`; false with the reason in `error` when the lock file
    // is not ours or another running program holds it.
    bool Acquire(const QByteArray& link, QString& error);
    // Whether the link at `path` is the one the run before recorded.
    bool IsEarlierLink(const QByteArray& path) const { return Describes(m_earlierRecord, path); }
    // Records the link at `path` as this run's (made under a temporary name and renamed later:
    // renaming keeps the inode).
    bool Record(const QByteArray& path);
    // Whether the link at `path` is the one this run recorded.
    bool IsOwnLink(const QByteArray& path) const { return Describes(m_ownRecord, path); }
    // Removes the lock file while still holding it, then lets go: the run ends cleanly.
    void Remove();
    // Lets go; a lock file made by this run for nothing (a refused start) is removed.
    void Release();

private:
    static bool Describes(const QByteArray& record, const QByteArray& path);
    void RemoveFile();

    QByteArray m_path;
    int m_fd = -1;
    bool m_created = false;
    QByteArray m_earlierRecord;
    QByteArray m_ownRecord;
};

// What a lock file records for the link at `path`: empty unless it is a symbolic link of this
// user.
QByteArray LinkRecord(const QByteArray& path);
