// The ALSA beeper on ALSA's null device and on a device that does not exist.
#include <unistd.h>

#include <QTemporaryFile>
#include <QTest>
#include <cstdio>

#include "app/AlsaBeeper.h"

namespace {
// Sends standard error to a file while it lives.
class StderrCapture {
public:
    StderrCapture() {
        QVERIFY(m_file.open());
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }
    QByteArray Text() {
        Restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void Restore() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
            m_saved = -1;
        }
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};
}  // namespace

class AlsaBeeperTest : public QObject {
    Q_OBJECT

private slots:
    void playsTonesOnADevice();
    void staysSilentAndQuietWithoutADevice();
};

void AlsaBeeperTest::playsTonesOnADevice() {
    CAlsaBeeper beeper("null");
    beeper.Beep(500, 200);
    beeper.Beep(1000, 50);
    beeper.WaitUntilIdle();
    QCOMPARE(beeper.PlayedTones(), 2);
}

void AlsaBeeperTest::staysSilentAndQuietWithoutADevice() {
    StderrCapture capture;
    {
        CAlsaBeeper beeper("hw:CARD=NoSuchCard");
        beeper.Beep(1000, 500);
        beeper.WaitUntilIdle();
        QCOMPARE(beeper.PlayedTones(), 0);
        // Leaving with a tone still queued neither blocks nor complains.
        beeper.Beep(1000, 500);
    }
    QCOMPARE(capture.Text(), QByteArray());
}

QTEST_GUILESS_MAIN(AlsaBeeperTest)
#include "AlsaBeeperTest.moc"
