#pragma once

#include <QFile>
#include <QString>
#include <string>
#include <string_view>

#include "output/SafeFile.h"

// What a name is itself, a link not followed: what saving to it would replace.
struct NameEntry {
    enum class Kind { None, File, Link, Folder, Other };
    Kind kind = Kind::None;
    QString linkTarget;  // for a link
};
NameEntry EntryAt(const QString& path);

// The log as a file replaced whole (CSafeFile::Way::kReplace), written in pieces of a buffer. The
// name is replaced itself, whatever it is: a link planted there (as another user can in a shared
// folder) is never followed, so its target is neither created nor changed.
class CReplacingFile {
public:
    explicit CReplacingFile(const QString& path) : m_path(QFile::encodeName(path).toStdString()) {}

    bool Open();
    bool Write(std::string_view bytes);
    // Writes what is buffered, syncs, and renames the file over the name.
    bool Commit();
    // The reason of the last failure, with the path.
    QString ErrorString() const { return QString::fromLocal8Bit(m_file.Error()); }

private:
    bool Flush();

    std::string m_path;
    CSafeFile m_file;
    std::string m_buffer;
};
