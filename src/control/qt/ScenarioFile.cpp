/*
 * Reads a scenario file whole under a size limit and passes the text to ParseScenario. A refusal
 * travels as text in the result's error, which has to be tested before the content is used.
 */
#include "control/qt/ScenarioFile.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "control/qt/InputFile.h"

namespace {

constexpr std::size_t kMebibyte = std::size_t{1024} * 1024;

}  // namespace

ScenarioFileText ReadScenarioFile(const std::string& path) {
    const std::string cannotRead = path + ": cannot read the scenario file";
    const std::string tooLarge = path + ": larger than " +
                                 std::to_string(kMaxScenarioBytes / kMebibyte) +
                                 " MiB, too large for a scenario file";
    const CInputFile file(path);
    if (!file.Opened()) {
        return {{}, cannotRead};
    }
    if (!file.Kind().empty()) {
        return {{}, path + ": " + std::string(file.Kind()) + ", not a scenario file"};
    }
    // Tested before the buffer is made, so that a huge file does not cost as much memory.
    if (file.Size() > kMaxScenarioBytes) {
        return {{}, tooLarge};
    }
    // Room for a byte past the size fstat gave: a file that grew since, or that tells no size as
    // some do, is read on, to one byte past the limit at most.
    std::string content(static_cast<std::size_t>(file.Size()) + 1, '\0');
    std::size_t length = 0;
    while (length < content.size()) {
        const long n = file.Read(content.data() + length, content.size() - length);
        if (n < 0) {
            return {{}, cannotRead};
        }
        if (n == 0) {
            break;
        }
        length += static_cast<std::size_t>(n);
        // A full buffer may mean that more is to come, so it doubles: a reported size of 0 gives
        // room for 1 byte, then 2, 4 and so on, up to 16777217. Filling that last byte ends the
        // loop and proves the file too large.
        if (length == content.size() && length <= kMaxScenarioBytes) {
            content.resize(std::min(content.size() * 2, kMaxScenarioBytes + 1));
        }
    }
    if (length > kMaxScenarioBytes) {
        return {{}, tooLarge};
    }
    content.resize(length);
    return {std::move(content), {}};
}

ParsedScenario LoadScenarioFile(const std::string& path) {
    ScenarioFileText file = ReadScenarioFile(path);
    if (!file.error.empty()) {
        return {{}, std::move(file.error), path};
    }
    return ParseScenario(file.content, path);
}
