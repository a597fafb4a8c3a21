// orvane-cli's use of the headless master (src/master): the one place that knows
// TModbusMaster and TMasterView. It opens the link, hands each request to the master and
// runs the Qt event loop until the master's interpretation has ended the wait, then says
// how the request ended, from the values the master reports (TRequestEnd, TLinkFailure):
// no text of the window is read.
//
// Everything runs on the thread that owns the QCoreApplication.
#pragma once

#include "cli/cli_options.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {
class THashTable;
class TModbusMaster;
struct TLinkFailure;
} // namespace orvane

namespace orvane::cli {

enum class Outcome {
    Ok,          // an answer that passed its check (values, echo, or another function)
    NoAnswer,    // the response timeout passed
    Exception,   // an exception reply
    BadAnswer,   // an answer that failed its check, had a wrong length or did not fit
    LinkFailure, // the request could not be handed to the link
    Interrupted, // the wait was given up (Ctrl-C)
};

// The outcome as one word for the outputs' status field: "ok", "timeout", "exception",
// "bad-answer", "link-failure", "interrupted".
const char* StatusWord(Outcome o);

struct RequestResult {
    Outcome Result = Outcome::Ok;
    std::string Message;   // plain English, for stderr; empty for Ok
    std::string AnswerHex; // every byte received for the request, hex with blanks
    double ResponseMs = 0; // from the hand-over to the end of the wait (answers only)
    int ExceptionCode = 0; // the code of an exception reply, 0 otherwise
    int Answered = 0;      // data units of the last read answer (the grid's RecLen)
};

// Why a link failed, in plain English, from the failure's values: the system's own text,
// and for a refused serial permission the group and the usermod command that help.
std::string LinkFailureText(const TLinkFailure& failure);

class CliMaster {
public:
    CliMaster(const LinkOptions& link, const std::atomic<bool>& interrupted);
    ~CliMaster();
    CliMaster(const CliMaster&) = delete;
    CliMaster& operator=(const CliMaster&) = delete;

    // Opens the link and waits until it stands or fails; false with an English message.
    bool Open(std::string& error);
    void Close();

    RequestResult Read(int area, int start, int count);
    RequestResult WriteCoils(int start, const std::vector<int>& values, bool multiple);
    RequestResult WriteRegisters(int start, const std::vector<int>& values, bool multiple);
    RequestResult Raw(const std::string& bodyHex);

    // Told of each link event: open (true: the link stands, false: it closed) or, with a
    // reason, a failure (cli_capture.h writes them into the capture).
    std::function<void(bool open, const std::string* failure)> OnLink;

    // Writes and raw frames to the broadcast address (CliOptions::Broadcast): sent, and done
    // once the bytes have gone out and, on a serial line, the turnaround delay (100 ms) has
    // passed; no answer is awaited.
    void SetBroadcast(bool broadcast);

    // Sleeps in the event loop for `ms` (the pause between repeated reads); false when an
    // interrupt ended it first.
    bool Pause(int ms);
    // Runs the event loop until done() or an interrupt (false); sleeps between events.
    bool RunUntil(const std::function<bool()>& done);

    // The headless master, for the statistics and the scanner (cli_scan.h).
    TModbusMaster& Master();

    // The value table of an area, keyed by number (address + 1), as the window's grids use it.
    const THashTable& Table(int area) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvane::cli
