#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Paints a window at most once a frame. Qt repaints a window as soon as the event loop is free
// after a change, so values that change every millisecond cost a repaint every millisecond; a
// repaint asked for sooner than a frame after the last one waits for the frame's end, and what
// changed meanwhile is painted together.
class CFramePacer final : public QObject {
    Q_OBJECT

public:
    static constexpr int kFrameMs = 16;

    explicit CFramePacer(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    QElapsedTimer m_sincePaint;
    QTimer m_frameEnd;
};
