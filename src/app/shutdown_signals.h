// SIGTERM, SIGHUP and SIGINT as a Qt signal, so a shutdown of the session, a closed terminal or
// a kill runs the same save as closing the window.
//
// The signal handler only writes the signal's number into a pipe (the self-pipe: write(2) is
// async-signal-safe, Qt is not) and puts the signal's default action back, so a second one of
// the same kind ends the program at once should the save hang. A socket notifier on the read
// end turns the byte into `requested` on the thread that made the ShutdownSignals object.
//
// Install() comes first thing in main(), before anything could take long: a signal that
// arrives before the event loop runs waits in the pipe.
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace orvane {

class ShutdownSignals : public QObject {
    Q_OBJECT

public:
    // Creates the pipe (once per process) and installs the handlers (again after a signal:
    // re-arms them). False when the pipe or a handler could not be made.
    static bool Install();

    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;

    // Ends the program as a close of `window` by the user would, on a signal, at the
    // desktop's end of session (commitDataRequest) and when the application quits otherwise
    // (aboutToQuit): `window` is closed (its close handlers save what it holds) unless it is
    // closed already. On a signal the close is queued behind the events already waiting, so
    // what the start has posted is handled first, and the application then quits, ending any
    // modal dialog's loop too.
    void CloseOnShutdown(QWidget& window);

signals:
    // Once per signal received, with its number.
    void requested(int signalNumber);

private:
    void Drain();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace orvane
