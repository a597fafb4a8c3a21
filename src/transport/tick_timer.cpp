/*
 * Drives the timeout signal from one of two sources: a periodic kernel timer watched through a
 * socket notifier, or a QTimer. Arm picks the source at each start, and stop silences both. The
 * active_ flag gates what either source may emit.
 */
#include "transport/tick_timer.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace orvane {

namespace {

// 1500 ms becomes 1 s plus 500000000 ns. The first expiry equals the period; a zero value would
// disarm the timer, so Arm keeps 0 away from here.
itimerspec Every(int ms) {
    itimerspec timing{};
    timing.it_interval.tv_sec = ms / 1000;
    timing.it_interval.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    timing.it_value = timing.it_interval;
    return timing;
}

} // namespace

TickTimer::TickTimer(QObject* parent) : QObject(parent) {
    fallback_.setTimerType(Qt::PreciseTimer);
    connect(&fallback_, &QTimer::timeout, this, [this] {
        if (active_) {
            emit timeout();
        }
    });
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        notifier_->setEnabled(false);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { Expired(); });
    }
}

TickTimer::~TickTimer() {
    // The notifier goes first, so that it never watches a closed descriptor.
    if (notifier_ != nullptr) {
        notifier_->setEnabled(false);
        delete notifier_;
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void TickTimer::setInterval(int ms) {
    interval_ = ms < 0 ? 0 : ms;
    if (active_) {
        start();
    }
}

void TickTimer::start() {
    // Clears both sources, since the new interval may need the other one.
    stop();
    active_ = true;
    Arm();
}

void TickTimer::Arm() {
    if (fd_ < 0 || interval_ == 0) {
        fallback_.start(interval_);
        return;
    }
    const itimerspec timing = Every(interval_);
    if (::timerfd_settime(fd_, 0, &timing, nullptr) != 0) {
        fallback_.start(interval_);
        return;
    }
    notifier_->setEnabled(true);
}

void TickTimer::stop() {
    active_ = false;
    fallback_.stop();
    if (fd_ < 0) {
        return;
    }
    const itimerspec off{};
    ::timerfd_settime(fd_, 0, &off, nullptr);
    // A tick that expired before the disarm must not come after a new start.
    std::uint64_t expired = 0;
    // The descriptor is non-blocking: with no tick pending, read fails with EAGAIN and the loop
    // ends.
    while (::read(fd_, &expired, sizeof expired) < 0 && errno == EINTR) {
    }
    notifier_->setEnabled(false);
}

void TickTimer::Expired() {
    std::uint64_t expired = 0;
    ssize_t n = 0;
    do {
        n = ::read(fd_, &expired, sizeof expired);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof expired) || expired == 0 || !active_) {
        return;
    }
    // If three intervals passed, read gives 3: two are folded and one timeout is emitted.
    folded_ += static_cast<long long>(expired - 1);
    emit timeout();
}

} // namespace orvane
