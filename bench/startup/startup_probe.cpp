// Loaded into a program by LD_PRELOAD for bench_app_startup: when the program's
// QGuiApplication exists, it watches for the first top-level window that is exposed, and at
// the next turn of the event loop after it (the window painted) writes the time since
// ORVANE_PROBE_T0 (CLOCK_MONOTONIC nanoseconds, set by the benchmark just before it started
// the program) to the descriptor ORVANE_PROBE_FD; after ORVANE_PROBE_IDLE_MS of idle event
// loop it writes the resident set size and ends the program at once (nothing is saved).
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

long long NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

long RssKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) {
        return -1;
    }
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kb = std::atol(line + 6);
        }
    }
    std::fclose(f);
    return kb;
}

void Write(const char* text) {
    const char* fdText = std::getenv("ORVANE_PROBE_FD");
    const int fd = fdText != nullptr ? std::atoi(fdText) : 1;
    const ssize_t n = ::write(fd, text, std::strlen(text));
    (void)n;
}

class Watcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (done_ || event->type() != QEvent::Expose) {
            return false;
        }
        auto* window = qobject_cast<QWindow*>(watched);
        if (window == nullptr || window->transientParent() != nullptr || !window->isExposed()) {
            return false;
        }
        done_ = true;
        QTimer::singleShot(0, [] {
            const char* t0 = std::getenv("ORVANE_PROBE_T0");
            const long long start = t0 != nullptr ? std::atoll(t0) : NowNs();
            char text[64];
            std::snprintf(text, sizeof text, "mapped_us %lld\n", (NowNs() - start) / 1000);
            Write(text);
            const char* idle = std::getenv("ORVANE_PROBE_IDLE_MS");
            QTimer::singleShot(idle != nullptr ? std::atoi(idle) : 1000, [] {
                char rss[64];
                std::snprintf(rss, sizeof rss, "rss_kb %ld\n", RssKb());
                Write(rss);
                ::_exit(0);
            });
        });
        return false;
    }

private:
    bool done_ = false;
};

void Attach() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return; // a core application first (the command line): not the window's
    }
    static Watcher watcher;
    QCoreApplication::instance()->installEventFilter(&watcher);
}

__attribute__((constructor)) void Register() {
    qAddPreRoutine(Attach);
}

} // namespace
