/*
 * An event filter and a single-shot timer share paintedAt_, the time of the last request let
 * through. A request that comes a frame or more later passes and restamps it; an earlier one is
 * swallowed and arms the timer. When the timer ends, Deliver restamps it and sends the window one
 * request of its own.
 */
#include "view/frame_pacer.h"

#include <QCoreApplication>
#include <QEvent>

namespace orvane {

FramePacer::FramePacer(QWidget* window, QObject* parent, int frameMs)
    : QObject(parent), window_(window != nullptr ? window->window() : nullptr), frameMs_(frameMs) {
    clock_.start();
    frameEnd_.setSingleShot(true);
    frameEnd_.setTimerType(Qt::PreciseTimer);
    connect(&frameEnd_, &QTimer::timeout, this, &FramePacer::Deliver);
    if (window_ != nullptr) {
        window_->installEventFilter(this);
    }
}

FramePacer::~FramePacer() {
    if (window_ != nullptr) {
        window_->removeEventFilter(this);
        // A request held back is delivered after all, so the window is not left unpainted.
        if (frameEnd_.isActive()) {
            QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest),
                                        Qt::LowEventPriority);
        }
    }
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::UpdateRequest || delivering_ || watched != window_.data()) {
        return QObject::eventFilter(watched, event);
    }
    const qint64 now = clock_.elapsed();
    if (paintedAt_ < 0 || now - paintedAt_ >= frameMs_) {
        paintedAt_ = now;
        return QObject::eventFilter(watched, event);
    }
    ++held_;
    if (!frameEnd_.isActive()) {
        // Only the rest of the frame is waited for: with 16 ms frames, a paint at 100 and a
        // request at 105 give 16 - 5 = 11 ms.
        frameEnd_.start(static_cast<int>(frameMs_ - (now - paintedAt_)));
    }
    return true;
}

void FramePacer::Deliver() {
    if (window_ == nullptr) {
        return;
    }
    paintedAt_ = clock_.elapsed();
    QEvent request(QEvent::UpdateRequest);
    // sendEvent passes through this object's own filter before it returns; without the flag the
    // fresh paintedAt_ would make the filter hold this request back too.
    delivering_ = true;
    QCoreApplication::sendEvent(window_, &request);
    delivering_ = false;
}

} // namespace orvane
