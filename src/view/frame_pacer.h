// Paints one top-level window at most once per frame.
//
// A widget that changes asks its window to repaint by posting QEvent::UpdateRequest, and Qt
// paints at the next turn of the event loop. With a thousand answers a second every turn
// changes a grid cell, a log pane or a button, so the window would be painted a thousand times
// a second, far more often than any screen shows it. The pacer, an event filter on the
// window, lets an update request through when the last paint is at least a frame ago and
// otherwise holds it back until the frame is over; then it delivers one request. Nothing is
// lost: Qt keeps collecting every change in the window's dirty region meanwhile (and posts no
// further request while one is outstanding), and the delivered request paints all of it.
// Explicit repaint() and grab() are not affected.
//
// Everything here runs on the window's thread.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace orvane {

// One frame of a 60 Hz screen, in milliseconds.
inline constexpr int kFrameMs = 16;

class FramePacer : public QObject {
public:
    // Paces `window` (its top-level widget); the pacer ends with `parent` or the window.
    explicit FramePacer(QWidget* window, QObject* parent = nullptr, int frameMs = kFrameMs);
    ~FramePacer() override;
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // Update requests held back so far (the paints saved).
    long long Held() const noexcept { return held_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Deliver();

    QPointer<QWidget> window_;
    int frameMs_;
    QElapsedTimer clock_;
    qint64 paintedAt_ = -1;
    QTimer frameEnd_;
    bool delivering_ = false;
    long long held_ = 0;
};

} // namespace orvane
