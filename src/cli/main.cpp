// orvane-cli: a scriptable Modbus master on the headless master and the window's cell texts.
#include "cli/cli_capture.h"
#include "cli/cli_master.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/cli_scan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<bool> g_interrupted{false};

void OnSignal(int) {
    g_interrupted.store(true);
}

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
    if (orvane::IsSerialMode(o.Link.Mode) && o.Link.Device.empty()) {
        std::fprintf(stderr, "orvane-cli: the serial modes need --device\n\n%s", kCliUsage);
        return 1;
    }

    QCoreApplication app(argc, argv);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    CliMaster master(o.Link, g_interrupted);
    // The summary's figures: counted by the master's observer from the open on.
    CliDiagnostics diag(master.Master());
    CliCapture capture(master, diag.Observers(), o.Link);
    if (const std::string why = o.PcapPath.empty() ? "" : capture.Start(o.PcapPath); !why.empty()) {
        Message(why);
        return 1;
    }
    if (!master.Open(error)) {
        Message(error);
        return g_interrupted.load() ? 0 : 2;
    }

    int status = 0;
    auto account = [&](const RequestResult& r) {
        if (!r.Message.empty() && r.Result != Outcome::Interrupted) {
            Message(r.Message);
        }
        if (status == 0) {
            status = ExitStatus(r.Result);
        }
    };

    if (o.Cmd == Command::Scan) {
        status = RunScan(master, diag, o, g_interrupted);
        Message(diag.Summary());
    } else if (o.Cmd == Command::Write) {
        account(o.WriteCoils ? master.WriteCoils(o.Start, o.Values, o.Multiple)
                             : master.WriteRegisters(o.Start, o.Values, o.Multiple));
    } else if (o.Cmd == Command::Raw) {
        const RequestResult r = master.Raw(o.RawHex);
        if (!r.AnswerHex.empty()) {
            std::printf("%s\n", r.AnswerHex.c_str());
        }
        account(r);
    } else {
        ReadRecord rec;
        rec.Area = o.Area;
        rec.Start = o.Start;
        rec.Count = o.Count;
        rec.Formats = o.Formats;
        rec.Dot = o.Dot;
        bool headerDone = false;
        for (int n = 0; (o.Repeat == 0 || n < o.Repeat) && !g_interrupted.load(); ++n) {
            if (n > 0) {
                // The pause between reads, in the event loop so that Ctrl-C ends it.
                QElapsedTimer pause;
                pause.start();
                const qint64 ms = static_cast<qint64>(o.IntervalSeconds * 1000.0);
                while (pause.elapsed() < ms && !g_interrupted.load()) {
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                                    static_cast<int>(ms - pause.elapsed()));
                }
                if (g_interrupted.load()) {
                    break;
                }
            }
            const RequestResult r = master.Read(o.Area, o.Start, o.Count);
            account(r);
            if (r.Result == Outcome::LinkFailure) {
                break;
            }
            if (r.Result != Outcome::Ok) {
                continue;
            }
            rec.Time = NowText();
            rec.Table = &master.Table(o.Area);
            rec.Answered = r.Answered;
            std::string out;
            switch (o.Output) {
            case OutputForm::Text:
                out = (headerDone ? std::string("\n") : std::string()) +
                      TextHeader(o.Area, o.Formats) + TextRows(rec);
                break;
            case OutputForm::Csv:
                out = (headerDone ? std::string() : CsvHeader(rec)) + CsvRecord(rec);
                break;
            case OutputForm::Json:
                out = JsonRecord(rec, o.Link);
                break;
            }
            headerDone = true;
            std::fwrite(out.data(), 1, out.size(), stdout);
            std::fflush(stdout);
        }
        if (o.Repeat != 1) {
            Message(diag.Summary());
        }
    }
    master.Close();
    if (const std::string why = capture.Stop(); !why.empty()) {
        Message("the capture stopped early: " + why);
    }
    return status;
}
