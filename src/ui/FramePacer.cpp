/*
 * Filters the window's UpdateRequest events: one that comes a frame or more after the last passes,
 * an earlier one is swallowed and posted again when the timer ends the frame.
 */
#include "ui/FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

CFramePacer::CFramePacer(QWidget& window) : QObject(&window), m_window(window) {
    m_frameEnd.setSingleShot(true);
    m_frameEnd.setTimerType(Qt::PreciseTimer);
    // Qt asks for no other repaint until it has handled the one it asked for.
    connect(&m_frameEnd, &QTimer::timeout, this, [this] {
        QCoreApplication::postEvent(&m_window, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
    });
    window.installEventFilter(this);
}

bool CFramePacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_window || event->type() != QEvent::UpdateRequest) {
        return QObject::eventFilter(watched, event);
    }
    if (m_sincePaint.isValid() && m_sincePaint.elapsed() < kFrameMs) {
        if (!m_frameEnd.isActive()) {
            // With 10 ms gone since the last paint, the timer runs for the remaining 6 ms. Further
            // requests in that time are swallowed without restarting it.
            m_frameEnd.start(static_cast<int>(kFrameMs - m_sincePaint.elapsed()));
        }
        return true;
    }
    m_sincePaint.start();
    return false;
}
