// Test fixture pieces for the headless master: a view that records what the window would
// show, an event-loop wait, and the table of the eight work modes with their peers.
#pragma once

#include "app/outcome_text.h"
#include "master/master.h"
#include "transport/pty_pair.h"
#include "transport/slave_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orvane {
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

struct RecordingView : TMasterView {
    struct Line {
        TPane pane;
        TLogColor color;
        std::string text;
    };
    std::vector<Line> traffic; // RichEditAddTxt: text is the hex
    std::vector<Line> shown;   // RichEditShow
    std::string linkPane, errorPane;
    bool linkPaneError = false, errorPaneError = false;
    int errorPaneWrites = 0;
    int glyph = 0;
    bool linkOpenButtons = false;
    bool sendEnabled = true;
    bool connectPending = false;
    std::vector<int> resGrid;
    std::vector<std::array<int, 3>> clearedCells;
    int clearGrid = 0;
    std::vector<TRequestEnd> ends;
    std::vector<TLinkFailure> linkFailures;

    void RichEditAddTxt(TPane memo, TLogColor color, const std::string& hex,
                        const std::string&) override {
        traffic.push_back({memo, color, hex});
    }
    void RichEditShow(TPane pane, TLogColor color, const std::string& text, bool) override {
        shown.push_back({pane, color, text});
    }
    void StatusBarAdd(TStatusPane pane, const std::string& text, bool error) override {
        if (pane == TStatusPane::Link) {
            linkPane = text;
            linkPaneError = error;
        } else {
            errorPane = text;
            errorPaneError = error;
            ++errorPaneWrites;
        }
    }
    // The panes as the window's controller fills them from the master's values.
    std::vector<TLinkState> linkStates;
    void LinkChanged(const TLinkState& state) override {
        linkStates.push_back(state);
        glyph = state.Open ? 1 : 0;
        const TStatusText text = LinkStateText(state);
        StatusBarAdd(TStatusPane::Link, text.Text, text.Error);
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
        if (const std::optional<TStatusText> status = RequestEndStatus(end)) {
            StatusBarAdd(TStatusPane::Error, status->Text, status->Error);
        }
    }
    void LinkFailed(const TLinkFailure& failure) override {
        linkFailures.push_back(failure);
        const TLinkFailureText text = LinkFailureTexts(failure);
        if (!text.ReceiveLine.empty()) {
            RichEditShow(TPane::RecInOut, TLogColor::Err, text.ReceiveLine, true);
        }
        if (!text.LinkPane.empty()) {
            StatusBarAdd(TStatusPane::Link, text.LinkPane, true);
        }
        if (!text.ErrorPane.empty()) {
            StatusBarAdd(TStatusPane::Error, text.ErrorPane, true);
        }
        if (!failure.WhileSending && !failure.WhileReceiving && !failure.Lost) {
            glyph = 0;
        }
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

// Runs the event loop until pred() holds or ms pass; answers pred().
inline bool WaitUntil(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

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

inline const ModeCase kModeCases[] = {
    {0, "ModbusTcp", "tcp", "socket"},   {1, "ModbusUdp", "udp", "socket"},
    {2, "ModbusRtu", "serial", "rtu"},   {3, "ModbusAscii", "serial", "ascii"},
    {4, "RtuOverTcp", "tcp", "rtu"},     {5, "RtuOverUdp", "udp", "rtu"},
    {6, "AsciiOverTcp", "tcp", "ascii"}, {7, "AsciiOverUdp", "udp", "ascii"},
};

// A slave of the right kind for a work mode, and a master configured to reach it.
struct ModePeer {
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SlaveProcess> slave;

    void Start(const ModeCase& c, TLinkConfig& cfg) {
        cfg.WorkMode = c.mode;
        if (std::string(c.transport) == "serial") {
            pty = std::make_unique<PtyPair>();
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
            s.Port = slave->Port();
            s.BoundIP = "127.0.0.1";
            s.BoundPort = 0;
        }
    }
};

} // namespace orvane::test
