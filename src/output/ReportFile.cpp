/*
 * Replaces a file whole through a local CSafeFile, handing its error text to the caller when a
 * step fails.
 */
#include "output/ReportFile.h"

#include "output/SafeFile.h"

bool CheckReplaceable(const std::string& path, std::string& error) {
    CSafeFile file;
    if (!file.Open(path, CSafeFile::Way::kReplaceOnlyAFile)) {
        error = file.Error();
        return false;
    }
    // Nothing was committed, so the destructor removes the temporary file.
    return true;
}

bool ReplaceFile(const std::string& path, const std::string& content, std::string& error) {
    CSafeFile file;
    if (!file.Open(path, CSafeFile::Way::kReplaceOnlyAFile) || !file.Write(content) || !file.Commit()) {
        error = file.Error();
        return false;
    }
    return true;
}
