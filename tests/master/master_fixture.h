// Test fixture pieces for the headless master: a view that records what the window would
// show, an event-loop wait, and the table of the eight work modes with their peers.
#pragma once

#include "core/hex.h"
#include "master/master.h"
#include "transport/pty_pair.h"
#include "transport/slave_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvane {
// Gives a test what it needs to run the master without a window: a printable form of variants, a
// view that stores each callback, two ways to run Qt's events, and slave setup per work mode.
// ModePeer::Start launches a slave and writes its path or port into the link config, so it has to
// run before the master uses that config. The master then calls the recording view while WaitUntil
// or Pump processes events, and the test reads the stored fields afterwards. The recorder takes no
// lock, so callbacks and reads belong on one thread.
inline void PrintTo(const TVariant& v, std::ostream* os) {
    if (v.IsMissing()) {
        *os << "missing";
    } else if (v.IsBool()) {
        *os << (v.ToBool() ? "true" : "false");
    } else {
        *os << v.ToInt();
    }
}
} // namespace orvane

namespace orvane::test {

// What the master hands the window, as the values it is: the texts they become are the
// window's (tests/app/test_outcome_text.cpp).
struct RecordingView : TMasterView {
    struct Line {
        TPane pane;
        TLogColor color;
        std::string text;
    };
    std::vector<Line> traffic; // Traffic: text is the hex of the bytes
    std::vector<Line> shown;   // RichEditShow
    // 1 while the last reported link state was open, otherwise 0; some link failures also put it
    // back to 0.
    int glyph = 0;
    bool linkOpenButtons = false;
    bool sendEnabled = true;
    bool connectPending = false;
    std::vector<int> resGrid;
    // Each entry keeps the callback's argument order: area, length, begin.
    std::vector<std::array<int, 3>> clearedCells;
    int clearGrid = 0;
    std::vector<TRequestEnd> ends;
    // The last end the error pane tells of: not a probe's, not a link closed during the wait.
    std::optional<TRequestEnd> told;
    // Goes up with each end stored in told, which itself keeps just the newest one.
    int toldCount = 0;
    std::vector<TLinkState> linkStates;
    std::vector<TLinkFailure> linkFailures;
    std::vector<TLinkNotice> notices;
    std::vector<TDropReason> drops;
    int refused = 0;
    std::vector<quint32> lineErrors;

    // Filled in step with traffic, so the same index in both lists is the same transfer, here as
    // the full value and there as hex.
    std::vector<TTraffic> trafficValues;
    void Traffic(const TTraffic& t) override {
        trafficValues.push_back(t);
        // Any direction other than Sent is filed as received.
        const bool sent = t.Direction == TTrafficDirection::Sent;
        traffic.push_back({sent ? TPane::SendOut : TPane::RecInOut,
                           sent ? TLogColor::SendOut : TLogColor::RecIn, BytesToHex(t.Bytes)});
    }
    void RichEditShow(TPane pane, TLogColor color, const std::string& text, bool) override {
        shown.push_back({pane, color, text});
    }
    void LinkChanged(const TLinkState& state) override {
        linkStates.push_back(state);
        glyph = state.Open ? 1 : 0;
        linkOpenButtons = state.Open;
    }
    void SendButtonsEnabled(bool enabled) override { sendEnabled = enabled; }
    void ConnectPending(bool pending) override { connectPending = pending; }
    void ResGrid(int count) override { resGrid.push_back(count); }
    void ClearGridCell(int area, int length, int begin) override {
        clearedCells.push_back({area, length, begin});
    }
    void ClearGrid() override { ++clearGrid; }
    void RequestEnded(const TRequestEnd& end) override {
        ends.push_back(end);
        // A timeout is told even without a note, while any other outcome needs a note to count.
        // Every end is already in ends by now, probes included, so ends can be longer than
        // toldCount.
        if (!end.Probe &&
            (end.Outcome == TRequestOutcome::Timeout || end.Answer.Kind != AnswerNoteKind::None)) {
            told = end;
            ++toldCount;
        }
    }
    void LinkFailed(const TLinkFailure& failure) override {
        linkFailures.push_back(failure);
        // A failure during sending or receiving, or a lost link, leaves the glyph as it was; it
        // then changes with the next LinkChanged.
        if (!failure.WhileSending && !failure.WhileReceiving && !failure.Lost) {
            glyph = 0;
        }
    }
    void LinkNoticed(const TLinkNotice& notice) override { notices.push_back(notice); }
    void FrameDropped(TDropReason reason) override { drops.push_back(reason); }
    void RequestRefused() override { ++refused; }
    void SerialLineError(quint32 mask) override { lineErrors.push_back(mask); }

    // The outcome and the note of the last end told (None when nothing was told).
    AnswerNote ToldNote() const { return told ? told->Answer : AnswerNote{}; }
    // LinkClosed doubles as the answer when nothing was told; check told or toldCount to tell the
    // two apart.
    TRequestOutcome ToldOutcome() const {
        return told ? told->Outcome : TRequestOutcome::LinkClosed;
    }
    // Looks at the newest state alone: a link that closed and was followed by another state no
    // longer counts. False when no state has arrived.
    bool LastLinkClosed(const std::string& link) const {
        return !linkStates.empty() && !linkStates.back().Open && linkStates.back().Link == link;
    }
    int CountDrops(TDropReason reason) const {
        int n = 0;
        for (TDropReason r : drops) {
            n += r == reason ? 1 : 0;
        }
        return n;
    }
    // Counts exact matches of the whole text, not substrings.
    int CountNotices(const std::string& text) const {
        int n = 0;
        for (const auto& notice : notices) {
            n += notice.Text == text ? 1 : 0;
        }
        return n;
    }
    int CountShown(const std::string& text) const {
        int n = 0;
        for (const auto& l : shown) {
            n += l.text == text ? 1 : 0;
        }
        return n;
    }
    int CountTraffic(TPane pane) const {
        int n = 0;
        for (const auto& l : traffic) {
            n += l.pane == pane ? 1 : 0;
        }
        return n;
    }
};

// The notes an answer is told by (core/response.h).
inline AnswerNote ReadNoteOf(int area, std::int64_t first, int quantity) {
    AnswerNote n;
    // Areas count from 0 and functions from 1: area 1 gives function 2 and a bit note, area 2
    // gives function 3 and a register note.
    n.Kind = area <= 1 ? AnswerNoteKind::ReadBits : AnswerNoteKind::ReadRegisters;
    n.Function = area + 1;
    n.Area = area;
    n.Address = first;
    n.Quantity = quantity;
    return n;
}
// Area keeps its default, so the function alone tells which table was written.
inline AnswerNote WriteNoteOf(AnswerNoteKind kind, int function, std::int64_t address, int quantity,
                              int value) {
    AnswerNote n;
    n.Kind = kind;
    n.Function = function;
    n.Address = address;
    n.Quantity = quantity;
    n.Value = value;
    return n;
}
inline AnswerNote ExceptionNoteOf(int function, int code) {
    AnswerNote n;
    n.Kind = AnswerNoteKind::Exception;
    n.Function = function;
    n.ExceptionCode = code;
    return n;
}

// Runs the event loop until pred() holds or ms pass; answers pred().
inline bool WaitUntil(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds even with ms at
    // 0, and without processing any event. It is tested again after each batch of events, so it
    // should be cheap and free of side effects.
    while (!pred()) {
        if (t.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs for the full time whatever happens, which suits checks that something does not occur. With
// ms at 0 no event is processed.
inline void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

struct ModeCase {
    int mode;
    const char* name;
    const char* transport; // of the slave
    const char* framer;
};

// Each entry's index equals its mode number. The framer does not follow from the transport: tcp
// appears with socket, rtu and ascii.
inline const ModeCase kModeCases[] = {
    {0, "ModbusTcp", "tcp", "socket"},   {1, "ModbusUdp", "udp", "socket"},
    {2, "ModbusRtu", "serial", "rtu"},   {3, "ModbusAscii", "serial", "ascii"},
    {4, "RtuOverTcp", "tcp", "rtu"},     {5, "RtuOverUdp", "udp", "rtu"},
    {6, "AsciiOverTcp", "tcp", "ascii"}, {7, "AsciiOverUdp", "udp", "ascii"},
};

// A slave of the right kind for a work mode, and a master configured to reach it.
struct ModePeer {
    // Declared before slave because members are destroyed in reverse order: the slave object goes
    // first, while the pty pair it was given still exists.
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SlaveProcess> slave;

    void Start(const ModeCase& c, TLinkConfig& cfg) {
        cfg.WorkMode = c.mode;
        // Wrapped in std::string because comparing two char pointers would compare addresses, not
        // text.
        if (std::string(c.transport) == "serial") {
            pty = std::make_unique<PtyPair>();
            // The slave gets end B of the pair and the master's settings get end A; with the same
            // end on both sides they could not talk.
            slave = std::make_unique<SlaveProcess>("serial", c.framer, pty->PathB());
            SerialLinkSettings& s = c.mode == 3 ? cfg.AsciiSettings : cfg.RtuSettings;
            s.Comm = pty->PathA();
            s.BaudText = "115200";
            s.RI = 5;
        } else {
            slave = std::make_unique<SlaveProcess>(c.transport, c.framer);
            NetLinkSettings& s =
                std::string(c.transport) == "tcp" ? cfg.TcpSettings : cfg.UdpSettings;
            s.IP = "127.0.0.1";
            // Read from the running slave, so the process object has to be created before the
            // settings are filled in.
            s.Port = slave->Port();
            s.BoundIP = "127.0.0.1";
            s.BoundPort = 0;
        }
    }
};

} // namespace orvane::test
