// The slave scanner: which slave addresses (and, on a serial port, which line settings)
// answer at all. It runs on the headless master, so the window and orvane-cli scan alike,
// and every probe goes through the master like any request: logged, judged by the core,
// counted by the link statistics.
//
// - One probe per address (0, the broadcast address, is never probed): a read request,
//   01H-04H, from a start address. An answer of any kind means a device is there: a normal
//   answer or an exception reply. A gateway's exception 0AH or 0BH says that no device
//   answered behind it: absent. A frame that fails its check is "garbled" (a device is
//   there; the line settings may be wrong). Silence within the probe timeout is absent.
// - The probe timeout replaces the response timeout for the scan and is restored after it.
//   Modes without a transaction identifier add the master's guard time after each silent
//   probe, so a late answer is never taken for the next address.
// - Line settings (serial modes 2 and 3): for each combination of rate, parity and stop
//   bits the port is closed and opened again, then the address range is probed; the
//   settings in use before the scan come back at its end.
// - Cancel() sends no further probe; the probe under way ends as any request does (at the
//   latest after its timeout), then the scan finishes and the link stays open.
//
// Owner thread of the master only. Listens through the fan-out observer it is given.
#pragma once

#include "master/master_observer.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class TModbusMaster;
class TObserverFanOut;

struct TLineSetting {
    int Baud = 9600;
    char Parity = 'N'; // N, E or O
    int StopBits = 1;  // 1 or 2
    friend bool operator==(const TLineSetting&, const TLineSetting&) = default;
};
std::string LineSettingText(const TLineSetting& s); // "9600 8N1"

// The rates a line-settings scan offers.
inline constexpr int kScanBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

struct TScanOptions {
    int From = 1;
    int To = 247;
    int FunctionCode = 3;   // 01H-04H
    int StartAddress = 0;   // counted from 0
    int ProbeTimeoutMs = 0; // 0: the response timeout of the settings
    bool LineSettings = false;
    std::vector<int> Bauds;         // line-settings scan
    std::vector<char> Parities;     // N, E, O
    std::vector<int> StopBitCounts; // 1, 2
};
inline constexpr int kMinProbeTimeoutMs = 10;

enum class TProbeOutcome { Present, Exception, Garbled, Absent };

struct TProbeResult {
    int Address = 0;
    std::optional<TLineSetting> Line; // line-settings scan
    TProbeOutcome Outcome = TProbeOutcome::Absent;
    int ExceptionCode = -1;
    std::int64_t ResponseMicros = 0;
    std::string FirstBytes; // hex of up to kFirstBytes received bytes
};
inline constexpr std::size_t kFirstBytes = 16;

struct TScanProgress {
    int Address = 0;
    std::optional<TLineSetting> Line;
    int Done = 0; // probes finished
    int Total = 0;
};

enum class TScanEnd { Completed, Cancelled, LinkClosed };

class TSlaveScanner : public QObject, public TMasterObserver {
    Q_OBJECT

public:
    TSlaveScanner(TModbusMaster& master, TObserverFanOut& fanOut, QObject* parent = nullptr);
    ~TSlaveScanner() override;

    // Checks the options against the link; false with a message (the scan does not start).
    bool Start(const TScanOptions& options, std::string* error);
    void Cancel();
    bool Running() const { return running_; }

    // Answered probes (every outcome but Absent) of the last scan, in probing order.
    const std::vector<TProbeResult>& Results() const { return results_; }
    int ProbesSent() const { return probesSent_; }
    int ProbesDone() const { return done_; }

    std::function<void(const TScanProgress&)> OnProgress; // before each probe
    std::function<void(const TProbeResult&)> OnProbe;     // after each probe
    std::function<void(TScanEnd)> OnFinished;

    // TMasterObserver
    void RequestSent(int functionCode, int slaveAddr, int transId,
                     Clock::time_point handedOver) override;
    void RequestEnded(int functionCode, TRequestOutcome outcome, int exceptionCode,
                      std::int64_t responseMicros) override;
    void BytesReceived(const std::string& bytes) override;

private:
    struct Step {
        int Address;
        std::optional<TLineSetting> Line;
    };
    void Next();
    bool ApplyLine(const TLineSetting& line);
    void Finish(TScanEnd end);
    void Restore();

    TModbusMaster& master_;
    TObserverFanOut& fanOut_;
    TScanOptions options_;
    std::vector<Step> steps_;
    std::size_t step_ = 0;
    std::optional<TLineSetting> currentLine_;
    bool running_ = false;
    bool cancelled_ = false;
    bool lineFailed_ = false;  // a line setting could not be opened
    bool probeQueued_ = false; // SendProbe called, RequestSent not yet seen
    bool probeOnLine_ = false; // our probe is the outstanding request
    int probeFc_ = -1, probeAddr_ = -1, probeTid_ = -1;
    int tid_ = 0;
    std::string captured_;
    std::vector<TProbeResult> results_;
    int probesSent_ = 0;
    int done_ = 0;
    int savedTimeout_ = 0;
    int scanTimeout_ = 0; // the response timeout during the scan
    struct SavedSerial {
        std::string BaudText;
        int BandRate, CustomBaudRate, Parity, StopBits;
    };
    std::optional<SavedSerial> savedSerial_;
};

} // namespace orvane
