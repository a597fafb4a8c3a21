// orvane-slave: a Modbus slave simulator in each of the eight framings.
#include "core/hex.h"
#include "slave/slave_options.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/prctl.h>

namespace {

// The one thing the signal handler touches: an atomic store is all it does, and RunSlave receives
// the flag to know when to end.
std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop.store(true);
}

} // namespace

int main(int argc, char** argv) {
    using namespace orvane;
    using namespace orvane::slave;

    std::vector<std::string> args(argv + 1, argv + argc);
    SlaveSettings settings;
    std::string error;
    switch (ParseSlaveArgs(args, settings, error)) {
    case ParseResult::Help:
        std::fputs(kSlaveUsage, stdout);
        return 0;
    case ParseResult::Version:
        std::printf("orvane-slave %s\n", ORVANE_VERSION);
        return 0;
    case ParseResult::Error:
        std::fputs(SlaveUsageError(error).c_str(), stderr);
        return 1;
    case ParseResult::Run:
        break;
    }
    // Linux then sends SIGTERM when the parent ends, which the handler below turns into a normal
    // stop.
    if (settings.ParentDeath) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    }

    // The loop's ppoll lets these signals in; everywhere else they wait, so none is lost
    // between a look at the flag and the wait.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    // Blocking comes before the handlers are installed, so a signal arriving in between stays
    // pending.
    sigprocmask(SIG_BLOCK, &block, nullptr);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed connection returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    SlaveData data;
    ApplySlaveMap(settings.Map, data);
    settings.Engine.Serve.Identity.Revision = ORVANE_VERSION;
    SlaveEngine engine(settings.Engine, data);
    if (settings.Verbose) {
        engine.Trace = [](const std::string& dir, const std::string& bytes) {
            std::fprintf(stderr, "%s %s\n", dir.c_str(), BytesToHexSep(bytes, " ").c_str());
        };
    }
    const std::time_t started = std::time(nullptr);
    // Passes both the seconds since the start and the local time of day, so changes can follow
    // either. Without changes the clock is not read.
    auto tick = [&] {
        if (settings.Map.Changes.empty()) {
            return;
        }
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        ApplyChanges(settings.Map, data, now - started, local.tm_hour, local.tm_min, local.tm_sec);
    };
    // One run before serving, so changes already due are in the data for the first request.
    tick();
    auto ready = [](const std::string& where) {
        std::printf("%s\n", where.c_str());
        // Output to a pipe is buffered in blocks; without the flush a waiting program would not
        // see the line in time.
        std::fflush(stdout);
    };
    LogFn log;
    if (settings.Verbose) {
        log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    }
    const int rc = RunSlave(settings.Link, engine, g_stop, ready, tick, error, log);
    if (rc != 0) {
        // The link can fail without leaving a text, hence the fallback.
        std::fprintf(stderr, "orvane-slave: %s\n",
                     error.empty() ? "the link failed" : error.c_str());
    }
    return rc;
}
