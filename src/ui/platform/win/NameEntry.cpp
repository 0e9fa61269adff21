#include "ui/NameEntry.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>

NameEntry EntryAt(const QString& path) {
    // The wide call: a name outside the ANSI code page is found as it is.
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    WIN32_FILE_ATTRIBUTE_DATA info{};
    NameEntry entry;
    if (!::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &info)) {
        return entry;
    }
    // A symbolic link or junction: the name itself, not what it leads to.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        entry.kind = NameEntry::Kind::Link;
        entry.linkTarget = QFileInfo(path).symLinkTarget();
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = NameEntry::Kind::Folder;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        entry.kind = NameEntry::Kind::Other;
    } else {
        entry.kind = NameEntry::Kind::File;
    }
    return entry;
}
