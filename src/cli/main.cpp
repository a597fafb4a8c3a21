// orvane-cli: a scriptable Modbus master on the headless master and the window's cell texts.
#include "cli/cli_capture.h"
#include "cli/cli_master.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/cli_scan.h"
#include "cli/cli_tags.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Set in the signal handler and read by the master and the loops below, hence atomic.
std::atomic<bool> g_interrupted{false};
int g_wakeWrite = -1; // the write end of the pipe that wakes the event loop on a signal

// Does nothing but store an atomic and call write, since little else is allowed in a signal
// handler. The flag is set before the byte is written, so a loop woken by the byte finds it set. A
// failed write is ignored: if the pipe is full, a wake-up is already waiting.
void OnSignal(int) {
    g_interrupted.store(true);
    if (g_wakeWrite >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &b, 1);
    }
}

// Status 1 isn't given here; main returns it for faults found before the link is opened. An
// interrupt counts as success, because Ctrl-C is the way to end an endless series.
int ExitStatus(orvane::cli::Outcome o) {
    using orvane::cli::Outcome;
    switch (o) {
    case Outcome::Ok:
    case Outcome::Interrupted:
        return 0;
    case Outcome::LinkFailure:
        return 2;
    case Outcome::NoAnswer:
        return 3;
    case Outcome::Exception:
        return 4;
    case Outcome::BadAnswer:
        return 5;
    }
    return 0;
}

void Message(const std::string& text) {
    std::fprintf(stderr, "orvane-cli: %s\n", text.c_str());
}

// Flushed at once so that a program reading the pipe gets the record when it is made, not when a
// buffer fills.
void Print(const std::string& out) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    using namespace orvane::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions o;
    std::string error;
    if (!ParseCliArgs(args, o, error)) {
        std::fputs(CliUsageError(error).c_str(), stderr);
        return 1;
    }
    if (o.Cmd == Command::Help) {
        std::fputs(kCliUsage, stdout);
        return 0;
    }
    if (o.Cmd == Command::Version) {
        std::printf("orvane-cli %s\n", ORVANE_VERSION);
        return 0;
    }
    // Checked after help and version, which therefore work without a device.
    if (orvane::IsSerialMode(o.Link.Mode) && o.Link.Device.empty()) {
        std::fprintf(stderr, "orvane-cli: the serial modes need --device\n\n%s", kCliUsage);
        return 1;
    }
    // Lives until main ends, because the planned requests index into it and the readings and
    // records point into it.
    std::optional<orvane::TagFile> tags;
    if (!o.TagsFile.empty()) {
        std::vector<std::string> errors;
        tags = LoadTags(o.TagsFile, errors);
        if (!tags) {
            for (const std::string& e : errors) {
                Message(e);
            }
            return 1;
        }
    }
    std::vector<orvane::TagRequest> tagReads;
    std::optional<orvane::TagWrite> tagWrite;
    // Planned before the link is opened, so an unknown name or a value that doesn't fit ends with
    // status 1 and nothing sent.
    if (o.Cmd == Command::ReadTags && !PlanTagReads(*tags, o.TagNames, tagReads, error)) {
        Message(error);
        return 1;
    }
    if (o.Cmd == Command::WriteTag && !PlanTagWrite(*tags, o, tagWrite, error)) {
        Message(error);
        return 1;
    }

    // Must exist before the socket notifier and the master's event handling, which rely on Qt's
    // event loop.
    QCoreApplication app(argc, argv);
    // A signal writes to a pipe the event loop watches: the loop sleeps until an event comes
    // and still ends at once on Ctrl-C.
    int wake[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> wakeNotifier;
    // Both ends are non-blocking: the handler can't hang on a full pipe, and the draining loop
    // below ends when the pipe is empty. If no pipe can be made, the interrupt flag still works,
    // but a sleeping loop notices it only at its next event.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeWrite = wake[1];
        wakeNotifier = std::make_unique<QSocketNotifier>(wake[0], QSocketNotifier::Read);
        QObject::connect(wakeNotifier.get(), &QSocketNotifier::activated, [fd = wake[0]] {
            char buf[16];
            // Empties the pipe, as several signals may have left several bytes and the notifier
            // keeps firing while any remain.
            while (::read(fd, buf, sizeof buf) > 0) {
            }
        });
    }
    // Installed after g_wakeWrite is set, so the first signal handled can already wake the loop.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a closed pipe or socket now returns an error instead of ending the process, so
    // the closing steps at the end still run.
    std::signal(SIGPIPE, SIG_IGN);

    // Declared before the diagnostics and the capture, which refer to it: locals are destroyed in
    // reverse order, so the master goes last.
    CliMaster master(o.Link, g_interrupted);
    master.SetBroadcast(o.Broadcast);
    // The summary's figures: counted by the master's observer from the open on.
    CliDiagnostics diag(master.Master());
    CliCapture capture(master, diag.Observers(), o.Link);
    // Started before the link opens. Without a path the reason stays empty and no capture is made.
    if (const std::string why = o.PcapPath.empty() ? "" : capture.Start(o.PcapPath); !why.empty()) {
        Message(why);
        return 1;
    }
    if (!master.Open(error)) {
        Message(error);
        // Ctrl-C while the link is being opened ends with 0, as it does later on.
        return g_interrupted.load() ? 0 : 2;
    }

    int status = 0;
    // Prints the message of a failed request, but keeps the status of the first failure: a timeout
    // followed by an exception ends with 3, not 4.
    auto account = [&](const RequestResult& r) {
        if (!r.Message.empty() && r.Result != Outcome::Interrupted) {
            Message(r.Message);
        }
        if (status == 0) {
            status = ExitStatus(r.Result);
        }
    };
    // The pause before every read but the first, in the event loop so that Ctrl-C ends it.
    auto paused = [&](int n) {
        return n == 0 || master.Pause(static_cast<int>(o.IntervalSeconds * 1000.0));
    };

    if (o.Cmd == Command::Scan) {
        status = RunScan(master, diag, o, g_interrupted);
        Message(diag.Summary());
    } else if (o.Cmd == Command::Write) {
        account(o.WriteCoils ? master.WriteCoils(o.Start, o.Values, o.Multiple)
                             : master.WriteRegisters(o.Start, o.Values, o.Multiple));
    } else if (o.Cmd == Command::WriteTag) {
        account(WriteTag(master, *tagWrite, o.Multiple));
    } else if (o.Cmd == Command::Raw) {
        const RequestResult r = master.Raw(o.RawHex);
        // The answer goes to stdout whenever there is one, whatever the result; the message, if
        // any, goes to stderr.
        if (!r.AnswerHex.empty()) {
            std::printf("%s\n", r.AnswerHex.c_str());
        }
        account(r);
    } else if (o.Cmd == Command::ReadTags) {
        bool headerDone = false;
        // Repeat 0 means no limit; the series then ends by an interrupt or a link failure.
        for (int n = 0; (o.Repeat == 0 || n < o.Repeat) && !g_interrupted.load(); ++n) {
            if (!paused(n)) {
                break;
            }
            Outcome worst = Outcome::Ok;
            const std::vector<TagReading> readings =
                ReadTags(master, tags->Tags(), tagReads, [&](const RequestResult& r) {
                    account(r);
                    // Keeps the round's first result other than Ok, not the gravest one.
                    if (worst == Outcome::Ok) {
                        worst = r.Result;
                    }
                });
            // An interrupted round is dropped, so no partial set of rows is printed for it.
            if (worst == Outcome::Interrupted) {
                break;
            }
            // Taken once, so the rows of a round share one time.
            const std::string time = NowText();
            switch (o.Output) {
            case OutputForm::Text:
                // A blank line separates the rounds in text; CSV instead prints its header before
                // the first round alone.
                Print((headerDone ? std::string("\n") : std::string()) +
                      TagTextRows(readings, o.Reference));
                break;
            case OutputForm::Csv:
                Print((headerDone ? std::string() : TagCsvHeader()) +
                      TagCsvRecords(time, readings, o.Reference));
                break;
            case OutputForm::Json:
                Print(TagJsonRecord(time, readings, o.Link, o.Reference));
                break;
            }
            headerDone = true;
            // Tested after printing, so the round that lost the link still has its rows.
            if (worst == Outcome::LinkFailure) {
                break;
            }
        }
        // A single round prints no summary; a series, endless or counted, does.
        if (o.Repeat != 1) {
            Message(diag.Summary());
        }
    } else {
        // One record serves the whole series: the request's fields are set here once, and the
        // answer's are replaced after each read.
        ReadRecord rec;
        rec.Area = o.Area;
        rec.Start = o.Start;
        rec.Count = o.Count;
        rec.Formats = o.Formats;
        rec.Dot = o.Dot;
        rec.Reference = o.Reference;
        rec.Tags = tags ? &tags->Tags() : nullptr;
        bool headerDone = false;
        for (int n = 0; (o.Repeat == 0 || n < o.Repeat) && !g_interrupted.load(); ++n) {
            if (!paused(n)) {
                break;
            }
            const RequestResult r = master.Read(o.Area, o.Start, o.Count);
            account(r);
            if (r.Result == Outcome::Interrupted) {
                break;
            }
            // With --repeat every read gives its record, a failed one too, so that a series
            // has no holes; a single read that failed has only its message on stderr.
            if (r.Result != Outcome::Ok && o.Repeat == 1) {
                break;
            }
            // Filled before the output below, because CsvHeader and the row functions take their
            // data from the record.
            rec.Time = NowText();
            rec.Table = &master.Table(o.Area);
            rec.Answered = r.Answered;
            rec.Status = StatusWord(r.Result);
            rec.Reason = r.Message;
            std::string out;
            switch (o.Output) {
            case OutputForm::Text:
                out =
                    headerDone ? std::string() : TextHeader(o.Area, o.Formats, rec.Tags != nullptr);
                out += TextRows(rec);
                break;
            case OutputForm::Csv:
                out = (headerDone ? std::string() : CsvHeader(rec)) + CsvRecord(rec);
                break;
            case OutputForm::Json:
                out = JsonRecord(rec, o.Link);
                break;
            }
            headerDone = true;
            Print(out);
            // The failed read has its record by now; without a link, further reads would add
            // nothing.
            if (r.Result == Outcome::LinkFailure) {
                break;
            }
        }
        if (o.Repeat != 1) {
            Message(diag.Summary());
        }
    }
    master.Close();
    // A capture that failed midway is reported but leaves the exit status to the requests.
    if (const std::string why = capture.Stop(); !why.empty()) {
        Message("the capture stopped early: " + why);
    }
    // Cleared before the pipe is closed, so a late signal doesn't write to a closed descriptor or
    // to one reused for something else.
    g_wakeWrite = -1;
    // The notifier goes before the descriptor it watches is closed.
    wakeNotifier.reset();
    for (int fd : wake) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return status;
}
