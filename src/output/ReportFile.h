#pragma once

#include <string>

// A file that is replaced whole (CSafeFile::Way::kReplace): written beside its name, then renamed
// over it, so that a reader never sees half of it. Whatever has the name is replaced itself, never
// followed.

// Whether `path` can be written so: its folder takes a new file, and the name is not a folder.
// False with `error` set when it cannot.
bool CheckReplaceable(const std::string& path, std::string& error);

// Writes `content` to `path` so; false with `error` set when it cannot, and then `path` is as
// it was.
bool ReplaceFile(const std::string& path, const std::string& content, std::string& error);
