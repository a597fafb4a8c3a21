// The two traffic log panes of the main window: RE_SendOut in the group box GB_SendOut and
// RE_RecInOut in GB_RecInOut, one above the other in the splitter RzSplitter1.
//
// TLogPanes attaches to the window's controls by object name and owns what they show: every
// frame sent or received becomes one line, a header in the hint colour (direction "TX:" or
// "RX:", optional time stamp, optional byte count, one blank) followed by the hex byte pairs in
// the colour of the direction; link events and errors are whole lines in the error colour.
// The display controls (CB_ShowTime, CbB_TimeStyle, CB_DataLen, CB_InOutAll, CB_AutoSave) are
// read at every line, so they are the only state of the display settings. On a dark palette
// the panes show the colours lightened to the contrast of ordinary text (LogColourOn), and
// again when the palette changes; the documents and the files keep them exactly. Tab and
// Shift+Tab leave a pane.
//
// Each pane has a LogDocument holding its content as coloured runs: it is the log itself (the
// size limit counts it, the files are written from it) and takes every line at once. The
// widget (a plain text edit, whose layout looks only at the lines on screen and whose scroll
// bar counts lines, where a rich text edit lays out every line appended) shows the same runs,
// but takes them in batches: text appended within kLogBatchMs of
// the previous showing waits and goes in with the rest of its batch in one edit, laid out and
// scrolled once (at a thousand lines a second, laying out and scrolling each line on its own
// costs more than everything else the window does). A line after a quiet spell is shown at
// once; a batch is shown from the event loop, in the pause after the read or answer that
// filled it, never in the middle of one; a pane that is not visible takes its text when it is
// shown again. Pane() and REScroll() bring a pane's widget up to date first, and so does a
// key, a click or a drop on the pane, so what the user types goes behind everything logged
// before. A change made by anybody else (text typed or pasted by the user, a clear) is noticed
// through the pane's contentsChange signal: the document is then rebuilt from the widget (with
// the waiting text behind it) and the limit checked once control is back in the event loop,
// since a QTextDocument must not be changed from inside its own change signal.
//
// Characters are counted as the log documents count them: code points, a line break as two.
//
// When a pane holds more than its limit x 1024 characters it is saved (when automatic saving
// is on and available) to DefaultDataPath + mode name + "_Out_" / "_In_" / "_InOut_" + local
// time "YYYYMMDD_HHNNSS" + ".Rtf" or ".Txt", and emptied. The check runs after the header and
// again after the bytes of a line, so a cut may fall between them. A name already taken (two
// cuts in one second) gets a counter ("..._090507_002.Rtf"): no file replaces another. A file
// that cannot be written (disk full, folder gone) is reported through StatusBarAdd and leaves
// no file behind, and the pane keeps its text; it tries again each time the text has grown by
// another limit (see CutAtLimit in log/log_file.h for how far it may grow).
//
// Everything here runs on the window's thread.
#pragma once

#include "config/settings.h"
#include "log/log_document.h"
#include "log/log_file.h"
#include "log/log_prune.h"
#include "log/time_format.h"
#include "log/traffic_line.h"

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAbstractButton;
class QComboBox;
class QPalette;
class QGroupBox;
class QSplitter;
class QPlainTextEdit;
class QWidget;

namespace orvane {

// 0x00BBGGRR (red in the low byte, as the settings file stores colours) and QColor.
QColor ColorFromBgr(std::uint32_t bgr);
std::uint32_t BgrFromColor(const QColor& color);

// The contrast of two colours as WCAG reckons it (1 to 21), and that of ordinary text.
double ContrastRatio(const QColor& a, const QColor& b);
inline constexpr double kLogMinContrast = 4.5;
// The colour a pane of `palette` shows for a log colour: exactly the colour given on a light
// pane (dark text on a light base); on a dark pane the same hue lightened until it stands
// against the base as it stands on white, at least at kLogMinContrast and at most as the
// palette's text does (black bytes become nearly the text colour, the grey headers a grey of
// 4.5 : 1). The document and the saved files keep the colour given.
QColor LogColourOn(std::uint32_t bgr, const QPalette& palette);

// Group box captions of the receive pane.
inline constexpr const char* kRecInOutCaption = "接收日志";
inline constexpr const char* kMergedCaption = "收发日志";

struct LogPanesOptions {
    std::uint32_t SendOutColor = 32768; // bytes of sent frames
    std::uint32_t RecInColor = 0;       // bytes of received frames
    std::uint32_t HintColor = 8421504;  // headers of traffic lines
    std::uint32_t ErrColor = 255;       // error and link-event lines
    std::int32_t AutoDelIn = 100;       // limit of RE_RecInOut, units of 1024 characters
    std::int32_t AutoDelOut = 100;      // limit of RE_SendOut
    bool SaveType = true;               // true ".Rtf", false ".Txt"
    // Keep only the newest log files of the folder (CbB_LogKeep shows it).
    LogKeepLimit KeepLimit;
    std::string DefaultDataPath; // log folder (UTF-8), with or without trailing separator
    // False when the log folder could not be made: CB_AutoSave is unchecked and disabled and
    // nothing is ever saved, whatever the check box says.
    bool AutoSaveAvailable = true;
    std::uint32_t StartTick = 0; // tick count at the window's creation (time style 0)

    // The current work mode (0..7) for the file names; empty: mode 0.
    std::function<int()> WorkMode;
    // Clocks; empty: LocalTimeNow and TickCount.
    std::function<LocalTime()> Now;
    std::function<std::uint32_t()> Tick;
    // Gives the first pane of a splitter a share in per cent; empty: SetSplitterPercent of
    // view/splitter_share.h, which the window uses too.
    std::function<void(QSplitter*, int)> SetSplitterPercent;
    // Reports a failed log save as an error (the window: RzStatusPane2); empty: not reported.
    std::function<void(const QString&)> StatusBarAdd;

    // Colours, limits and file type as read from the settings file.
    static LogPanesOptions FromSettings(const Settings& s) {
        LogPanesOptions o;
        o.SendOutColor = s.SendOutColor;
        o.RecInColor = s.RecInColor;
        o.HintColor = s.HintColor;
        o.ErrColor = s.ErrColor;
        o.AutoDelIn = s.AutoDelIn;
        o.AutoDelOut = s.AutoDelOut;
        o.SaveType = s.SaveType;
        o.KeepLimit = {s.LogKeepMB, s.LogKeepDays};
        return o;
    }
};

// The longest a traffic line waits before its pane shows it (10 batches a second), and the
// number of coloured runs (two a traffic line) after which a batch is shown without waiting.
inline constexpr int kLogBatchMs = 100;
inline constexpr std::size_t kLogBatchRuns = 48;
// A line (two runs) or an error text after a quiet spell of kLogBatchMs is shown at once.
inline constexpr std::size_t kLogAtOnceRuns = 3;

class TLogPanes : public QObject {
public:
    // Finds RE_SendOut, RE_RecInOut, GB_SendOut, GB_RecInOut, RzSplitter1, CB_ShowTime,
    // CbB_TimeStyle, CB_DataLen, CB_InOutAll and CB_AutoSave under `root`; a missing control
    // makes its part a no-op (a missing pane takes no text). Turns undo off in both panes and
    // binds the panes' changes and the clicks of CB_InOutAll, CB_AutoSave and CB_DataLen.
    // Controls destroyed before this object are let go.
    TLogPanes(QWidget* root, LogPanesOptions options, QObject* parent = nullptr);
    ~TLogPanes() override;
    TLogPanes(const TLogPanes&) = delete;
    TLogPanes& operator=(const TLogPanes&) = delete;

    // One traffic line. `memo` is the direction (SendOut for a frame sent, RecInOut for one
    // received; it stays the direction while merged), `showColor` the colour of the bytes
    // (SendOutColor or RecInColor), `hexText` the frame as hex text without separators,
    // `countText` its byte-count text "(8Byte)". The line goes to RE_RecInOut while
    // CB_InOutAll is checked, else to the pane of `memo`.
    void RichEditAddTxt(LogPane memo, std::uint32_t showColor, std::string_view hexText,
                        std::string_view countText);
    // Appends UTF-8 `text` to the end of `pane` in `showColor`; with `scroll` the caret goes
    // behind it and the pane scrolls to it. Line breaks ("\r\n", "\r" or "\n") end a line.
    // Errors and link events: RichEditShow(LogPane::RecInOut, ErrColor(), "...\r\n", true).
    void RichEditShow(LogPane pane, std::uint32_t showColor, std::string_view text, bool scroll);
    // Caret after the last character, nothing selected, scrolled into view (waiting text is
    // shown first).
    void REScroll(LogPane pane);
    // Writes the pane to fileName (UTF-8) + ".Rtf" (colours kept) or ".Txt" (UTF-8, no
    // colours) as SaveType says, replacing a file of that name. False when it could not be
    // written; never throws.
    bool RichEditSaveFile(LogPane pane, std::string_view fileName);

    // The size limit of each pane, run after every change: saves (automatic saving on) and
    // empties the pane once it holds more than AutoDelOut / AutoDelIn x 1024 characters.
    void RE_SendOutChange();
    void RE_RecInOutChange();

    // The merge switch (also bound to CB_AutoSave and CB_DataLen, where it only re-applies
    // the layout; the window runs it once when first shown): merged hides GB_SendOut, titles
    // GB_RecInOut "收发日志" and gives the send side 0 per cent of RzSplitter1; separate shows
    // GB_SendOut, titles GB_RecInOut "接收日志" and splits 50 per cent. The panes keep their
    // contents either way.
    void CB_InOutAllClick();

    // The save when the window closes (after the link is closed): with CB_AutoSave checked,
    // each pane holding text is saved under its tag and one local time. Panes keep their text.
    struct CloseSave {
        LogSaveResult SendOut;
        LogSaveResult RecInOut;
    };
    CloseSave SaveLogsOnClose();

    // The colours of the options, for callers that name them by role.
    std::uint32_t SendOutColor() const noexcept { return options_.SendOutColor; }
    std::uint32_t RecInColor() const noexcept { return options_.RecInColor; }
    std::uint32_t HintColor() const noexcept { return options_.HintColor; }
    std::uint32_t ErrColor() const noexcept { return options_.ErrColor; }

    const LogPanesOptions& Options() const noexcept { return options_; }
    // Replaces the options (e.g. a new log folder); re-applies AutoSaveAvailable.
    void SetOptions(LogPanesOptions options);

    // The pane's widget, brought up to date with every line appended so far.
    QPlainTextEdit* Pane(LogPane pane);
    // Shows the waiting text of both panes now.
    void Flush();
    // The pane's content as coloured runs (brought in step first if the pane was edited).
    const LogDocument& Document(LogPane pane);
    // The last cut of a pane (Cut false until one happened), with the file it saved.
    const LogCut& LastCut(LogPane pane) const { return state(pane).lastCut; }
    // The limit of the log folder: the choice of CbB_LogKeep when the window has it (its
    // items are a few sizes and ages, and the options' limit, which it starts at), else the
    // options'. After each cut that saved a file, the folder is pruned to it
    // (log/log_prune.h); the last pruning's outcome.
    LogKeepLimit KeepLimit() const;
    const LogPruneResult& LastPrune() const { return lastPrune_; }
    // Whether saving is on now: available and CB_AutoSave checked.
    bool AutoSaveOn() const;

private:
    struct Run {
        QString text;
        std::uint32_t color = 0;
    };
    struct PaneState {
        QPointer<QPlainTextEdit> edit;
        LogDocument document;
        bool stale = false;       // the pane was changed by somebody else
        bool checkQueued = false; // a limit check waits for the event loop
        LogCut lastCut;
        LogCutRetry retry;
        std::vector<Run> waiting; // in the document, not yet in the widget
        bool scroll = false;      // the waiting text asks to be scrolled to
        qint64 shownAt = -1;      // frame clock at the last showing, -1 never
        // The widget and its viewport as event filter targets, compared only.
        const QObject* editObject = nullptr;
        const QObject* viewportObject = nullptr;
    };

    PaneState& state(LogPane pane) { return panes_[pane == LogPane::SendOut ? 0 : 1]; }
    const PaneState& state(LogPane pane) const { return panes_[pane == LogPane::SendOut ? 0 : 1]; }
    void AttachPane(LogPane pane);
    void ForeignChange(LogPane pane);
    void Sync(LogPane pane);
    void Insert(LogPane pane, std::uint32_t color, const QString& text);
    void Show(LogPane pane, bool scroll);
    void ShowNow(LogPane pane);
    void ScrollNow(LogPane pane);
    void ReportSaveFailure(const LogSaveResult& save, bool emptied);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void CheckLimit(LogPane pane);
    bool CutIfOver(LogPane pane);
    void EmptyPane(LogPane pane);
    void ApplyAutoSaveAvailable();
    bool Checked(const QPointer<QAbstractButton>& box) const;
    LogSaveOptions SaveOptions() const;
    LocalTime Now() const;
    void SetSplitter(int percent);
    QColor ShownColour(std::uint32_t bgr, const QPalette& palette);
    void Recolour(LogPane pane);

    LogPanesOptions options_;
    std::array<PaneState, 2> panes_;
    // The colours shown for the colours given, on the base and text colour they were made for.
    std::pair<QColor, QColor> shownFor_;
    std::vector<std::pair<std::uint32_t, QColor>> shown_;
    bool ownEdit_ = false; // an insertion or an emptying made here is under way
    QTimer frame_;         // shows the waiting text at the end of a frame
    QElapsedTimer clock_;
    QPointer<QGroupBox> gbSendOut_;
    QPointer<QGroupBox> gbRecInOut_;
    QPointer<QSplitter> splitter_;
    QPointer<QAbstractButton> showTime_;
    QPointer<QComboBox> timeStyle_;
    QPointer<QAbstractButton> dataLen_;
    QPointer<QAbstractButton> inOutAll_;
    QPointer<QAbstractButton> autoSave_;
    QPointer<QComboBox> keep_;
    LogPruneResult lastPrune_;
};

} // namespace orvane
