#pragma once

#include <QString>
#include <memory>

#include "serial/qt/LinkLock.h"
#include "serial/qt/PortChannel.h"

class QSocketNotifier;

// A pseudo-terminal held by the simulator: the master side is our line, a symlink to the slave
// side is the station's. The slave is raw from the start and we keep it open ourselves, so a
// station may open, hang up and reopen it at will. Replies a station left unread are dropped
// when it hangs up, also when the next one has opened meanwhile; when the last station has hung
// up, its exclusive use and terminal settings are undone, and what is written while no station
// has it open is dropped. After a notification the next one comes
// once a read has found nothing waiting.
class CVirtualPort final : public CPortChannel {
    Q_OBJECT
public:
    // "trevano-tty" in Qt's runtime location ($XDG_RUNTIME_DIR), when that is a folder of this
    // user that nobody else may enter; empty otherwise.
    static QString DefaultLinkPath();

    // Makes the pseudo-terminal and the link at `linkPath`. Refuses (nullptr, reason in `error`)
    // when the path is taken by anything but the link an earlier run of ours left behind, as its
    // lock file "<linkPath>.lock" records it (CLinkLock), or when a virtual port open in another
    // process holds that lock. The lock file goes with the link.
    static std::unique_ptr<CVirtualPort> Create(const QString& linkPath, QString& error);
    // Removes the link and its lock file and closes both sides, if Shutdown has not.
    ~CVirtualPort() override;

    // The slave device the link points to, e.g. "/dev/pts/4".
    const QString& SlavePath() const { return m_slavePath; }

    bool Setup(const LineSettings& line) override;
    bool Configure(std::uint32_t handshake) override;
    void Activate() override;
    std::int64_t ReadAvailable(char* data, std::int64_t size) override;
    std::int64_t WriteSome(const char* data, std::int64_t size) override;
    std::uint32_t ClearErrors() override;
    void Shutdown(int drainMs) override;

private:
    CVirtualPort() = default;
    void OnMasterReadable();
    // Counts the stations that have the slave open, from the watch's events so far, and clears
    // up after those that hung up.
    void TrackStations();
    void ResetAfterHangUp();
    // Reads the station's speed and stop bits and tells them when they differ from those told
    // last, or always with `always`.
    void SeeStationLine(bool always);

    int m_master = -1;
    int m_slave = -1;
    int m_watch = -1;  // inotify: stations opening and closing the slave
    int m_stationOpens = 0;
    bool m_ownerRead = false;  // the owner read bytes since the last notification
    // The stations were counted as this notification began; its replies need no count of their
    // own, and one that hangs up meanwhile has them flushed at the next count like any other.
    bool m_countedForNotification = false;
    // A short read of this notification found the terminal empty.
    bool m_drainedInNotification = false;
    LineSettings m_line;
    std::int32_t m_stationBaud = 0;  // as told last
    bool m_stationTwoStopBits = false;
    CLinkLock m_lock;  // held while the link is ours
    QString m_slavePath;
    QString m_linkPath;
    std::unique_ptr<QSocketNotifier> m_masterNotifier;
    std::unique_ptr<QSocketNotifier> m_watchNotifier;
};
