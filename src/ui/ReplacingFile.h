#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "output/SafeFile.h"

// The log as a file replaced whole (CSafeFile::Way::kReplace), written in pieces of a buffer. The
// name is replaced itself, whatever it is: a link planted there (as another user can in a shared
// folder) is never followed, so its target is neither created nor changed.
class CReplacingFile {
public:
    // Paths are UTF-8 to the file layer on every platform.
    explicit CReplacingFile(const QString& path) : m_path(path.toStdString()) {}

    bool Open();
    bool Write(std::string_view bytes);
    // Writes what is buffered, syncs, and renames the file over the name.
    bool Commit();
    // The reason of the last failure, with the path.
    QString ErrorString() const { return QString::fromStdString(m_file.Error()); }

private:
    bool Flush();

    std::string m_path;
    CSafeFile m_file;
    std::string m_buffer;
};
