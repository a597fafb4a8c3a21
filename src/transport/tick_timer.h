// TickTimer: a repeating timer whose ticks keep their phase. Tick k comes at the start plus
// k intervals, as the kernel's clock counts them (a timerfd watched by the event loop), and
// not an interval after the previous tick was handled.
//
// Why not a QTimer: the event loop waits for its timers in whole milliseconds, rounded up, so
// a 1 ms timer that was handled a fraction of a millisecond late comes later still the next
// time; its phase slips by the time each tick's work takes until a tick falls due at once
// behind the previous one. At small intervals that loses every fifth to tenth tick.
//
// Ticks that pass while the event loop is busy come as one timeout (as a late QTimer does).
// An interval of 0 ms fires on every turn of the event loop, as a QTimer of 0 ms does. When
// no timerfd can be made (not expected on Linux), a precise QTimer stands in.
//
// Threading: owner thread only (the thread it was made on). A slot of timeout may stop,
// start or re-time it; destroy it only outside its own timeout (or with deleteLater).
#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace orvane {

class TickTimer : public QObject {
    Q_OBJECT

public:
    explicit TickTimer(QObject* parent = nullptr);
    ~TickTimer() override;
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    // The interval in milliseconds (negative counts as 0); a running timer starts over.
    void setInterval(int ms);
    int interval() const noexcept { return interval_; }
    // Starts, or starts over: the first tick one interval from now.
    void start();
    void stop();
    bool isActive() const noexcept { return active_; }
    // Ticks that passed while the event loop was busy and were folded into a later one.
    long long Folded() const noexcept { return folded_; }

signals:
    void timeout();

private:
    void Arm();
    void Expired();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer fallback_; // interval 0, or no timerfd
    int interval_ = 0;
    bool active_ = false;
    long long folded_ = 0;
};

} // namespace orvane
