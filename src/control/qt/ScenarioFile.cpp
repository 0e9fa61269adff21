#include "control/qt/ScenarioFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t kMebibyte = std::size_t{1024} * 1024;

// What else open() lets through: sockets and dangling links fail to open.
std::string_view KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    return S_ISFIFO(mode) ? "a FIFO" : "a device";
}

int OpenForReading(const std::string& path) {
#ifdef _WIN32
    // The wide name: a narrow one would be read in the ANSI code page, not as UTF-8.
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    return ::_wopen(name.c_str(), _O_RDONLY | _O_BINARY);
#else
    // Without O_NONBLOCK a FIFO with no writer would hold the open, deaf to every signal.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
}

// Closes the descriptor on every way out.
class OpenFile {
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

ScenarioFileText ReadScenarioFile(const std::string& path) {
    const std::string cannotRead = path + ": cannot read the scenario file";
    const std::string tooLarge = path + ": larger than " +
                                 std::to_string(kMaxScenarioBytes / kMebibyte) +
                                 " MiB, too large for a scenario file";
    const OpenFile file(OpenForReading(path));
    struct stat opened {};
    if (file.Fd() < 0 || ::fstat(file.Fd(), &opened) != 0) {
        return {{}, cannotRead};
    }
    if (!S_ISREG(opened.st_mode)) {
        return {{}, path + ": " + std::string(KindOf(opened.st_mode)) + ", not a scenario file"};
    }
    if (static_cast<std::size_t>(opened.st_size) > kMaxScenarioBytes) {
        return {{}, tooLarge};
    }
    // Room for a byte past the size fstat gave: a file that grew since, or that tells no size as
    // some do, is read on, to one byte past the limit at most.
    std::string content(static_cast<std::size_t>(opened.st_size) + 1, '\0');
    std::size_t length = 0;
    while (length < content.size()) {
        const ssize_t n = ::read(file.Fd(), content.data() + length, content.size() - length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {{}, cannotRead};
        }
        if (n == 0) {
            break;
        }
        length += static_cast<std::size_t>(n);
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
