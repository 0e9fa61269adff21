#pragma once

#include <QString>

// What a name is itself, a link not followed: what saving to it would replace.
struct NameEntry {
    enum class Kind { None, File, Link, Folder, Other };
    Kind kind = Kind::None;
    QString linkTarget;  // for a link
};
NameEntry EntryAt(const QString& path);
