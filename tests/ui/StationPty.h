#pragma once

#include <QString>
#include <string>
#include <string_view>

// The station's end of a real pseudo-terminal: the program under test opens `Path()`, the test
// talks through the master side. Or the station's end of a terminal the program made.
class StationPty {
public:
    StationPty();
    explicit StationPty(const QString& devicePath);
    ~StationPty();
    StationPty(const StationPty&) = delete;
    StationPty& operator=(const StationPty&) = delete;

    const QString& Path() const { return m_path; }
    void Send(std::string_view bytes);
    // Everything the program has written so far.
    const std::string& Received();
    // The station goes away: both sides are closed.
    void Vanish();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::string m_received;
};
