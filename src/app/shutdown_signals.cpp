/*
 * Carries termination signals into the event loop and ends the program through an ordinary window
 * close. The handler and the notifier share one process-wide pipe; Drain() empties it and emits
 * `requested`, to which CloseOnShutdown() ties the close and the quit. Install() has to make the
 * pipe before an object is constructed, since an object made without it gets no notifier and never
 * emits.
 */
#include "app/shutdown_signals.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {
namespace {

// Read end, then write end, -1 until made. Global because a signal handler is given no object to
// work on.
int gPipe[2] = {-1, -1};

void OnSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // If the pipe is full the non-blocking write fails at once and the byte is dropped; the
    // handler never hangs.
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signalNumber, &dfl, nullptr);
    // The interrupted code may be about to read errno, so the calls above must not show in it.
    errno = saved;
}

} // namespace

bool ShutdownSignals::Install() {
    // A later call keeps the existing pipe, because a notifier may already watch its read end.
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return false;
    }
    bool ok = true;
    for (int s : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        // The call stands left of `&&`, so one failure does not keep the remaining signals from
        // getting their handler.
        ok = ::sigaction(s, &sa, nullptr) == 0 && ok;
    }
    return ok;
}

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    if (gPipe[0] < 0) {
        return;
    }
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::Drain);
}

ShutdownSignals::~ShutdownSignals() = default;

void ShutdownSignals::CloseOnShutdown(QWidget& window) {
    QPointer<QWidget> w(&window);
    const auto closeWindow = [w] {
        // Several triggers can reach this in one shutdown; a destroyed or hidden window is passed
        // over.
        if (w && w->isVisible()) {
            w->close();
        }
    };
    connect(this, &ShutdownSignals::requested, &window, [&window, closeWindow] {
        QMetaObject::invokeMethod(
            &window,
            [closeWindow] {
                closeWindow();
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    });
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, &window,
                [closeWindow](QSessionManager&) { closeWindow(); });
    }
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &window, closeWindow);
}

void ShutdownSignals::Drain() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(gPipe[0], bytes, sizeof bytes);
        // An empty pipe gives -1 here, which ends the loop.
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            emit requested(bytes[i]);
        }
    }
}

} // namespace orvane
