/*
 * Tells what kind of entry a path names, asking lstat so that a link is reported as itself, with
 * its target; when lstat fails, the entry keeps its default values.
 */
#include "ui/NameEntry.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

NameEntry EntryAt(const QString& path) {
    struct stat info {};
    NameEntry entry;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return entry;
    }
    if (S_ISLNK(info.st_mode)) {
        entry.kind = NameEntry::Kind::Link;
        entry.linkTarget = QFileInfo(path).symLinkTarget();
    } else if (S_ISREG(info.st_mode)) {
        entry.kind = NameEntry::Kind::File;
    } else if (S_ISDIR(info.st_mode)) {
        entry.kind = NameEntry::Kind::Folder;
    } else {
        entry.kind = NameEntry::Kind::Other;
    }
    return entry;
}
