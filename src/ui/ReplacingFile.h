#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

// What a name is itself, a link not followed: what saving to it would replace.
struct NameEntry {
    enum class Kind { None, File, Link, Folder, Other };
    Kind kind = Kind::None;
    QString linkTarget;  // for a link
};
NameEntry EntryAt(const QString& path);

// A file that is written under a fresh name in the folder of `path` and takes `path` over only
// once it is complete. The name is replaced itself, whatever it is: a link planted there (as
// another user can in a shared folder) is never followed, so its target is neither created nor
// changed. A new file gets mode 0644 less the umask; a file it replaces keeps its mode.
class CReplacingFile {
public:
    explicit CReplacingFile(const QString& path);
    // Removes the unfinished file unless it was committed.
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    bool Open();
    bool Write(std::string_view bytes);
    // Writes what is buffered, syncs, and renames the file over the name.
    bool Commit();
    // The reason of the last failure, with the path.
    const QString& ErrorString() const { return m_error; }

private:
    bool Fail();
    bool Flush();
    void Discard();

    QByteArray m_path;
    QByteArray m_temporary;
    int m_fd = -1;
    std::string m_buffer;
    QString m_error;
};
