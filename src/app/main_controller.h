// The work behind the main window: it owns the master (links, request state, value tables,
// receive loop, response timer), the grids' controller, the log panes and the operations, and
// wires them to the controls of TMainForm. It shows what the master reports (TMasterView),
// runs the connection buttons, the read cycle with its automatic repetition, and the window's
// life cycle: settings read at creation, link closed and logs saved at the close request,
// window keys written at close.
//
// Everything here runs on the window's thread.
#pragma once

#include "config/settings.h"
#include "config/settings_location.h"
#include "master/master.h"
#include "transport/tick_timer.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace orvane {

class TMainForm;
class DataGrids;
class GridDataSource;
class TLogPanes;
class TValueEditor;
class TCommandComposer;
class THistoryController;
class TDiagController;

class TMainController : public QObject, public TMasterView {
    Q_OBJECT

public:
    // `executable` decides where the settings file and the log folder are (a start without
    // options).
    TMainController(TMainForm& form, const std::filesystem::path& executable,
                    QObject* parent = nullptr);
    // The settings file and the log folder as the command line chose them.
    TMainController(TMainForm& form, const SettingsLocation& location, QObject* parent = nullptr);
    ~TMainController() override;
    TMainController(const TMainController&) = delete;
    TMainController& operator=(const TMainController&) = delete;

    TModbusMaster& Master() { return *master_; }
    DataGrids& Grids() { return *grids_; }
    TLogPanes& Logs() { return *logs_; }
    TCommandComposer& Composer() { return *composer_; }
    TValueEditor& Editor() { return *editor_; }
    THistoryController& History() { return *history_; }
    TDiagController& Diag() { return *diag_; }
    const Settings& CurrentSettings() const { return settings_; }
    const SettingsLocation& Location() const { return location_; }

    // --- handlers of the window ---
    void FormShow();
    void FormCloseQuery();
    void FormClose();
    void Bt_ProtocolChangClick();
    void Bt_OpenClick();
    void Bt_CloseClick();
    void RefreshConnData();
    void btnSendCommClick();
    void Timer2Timer();
    void Timer3Timer();
    void ReadModeChang(bool flag);
    void CommandModeChang(bool flag);
    void CB_OutNumFlagClick();
    void CB_OutCommandNumFlagClick();
    void Re_AutoReadIntervalChange();
    void Re_AutoCommandIntervalChange();

    TickTimer& Timer2() { return read_.timer; }
    TickTimer& Timer3() { return command_.timer; }
    int OutNumLeft() const { return read_.left; }
    int OutCommandNumLeft() const { return command_.left; }

    // --- TMasterView ---
    void Traffic(const TTraffic& traffic) override;
    void RichEditShow(TPane pane, TLogColor color, const std::string& text, bool scroll) override;
    void LinkChanged(const TLinkState& state) override;
    void SendButtonsEnabled(bool enabled) override;
    void RequestEnded(const TRequestEnd& end) override;
    void LinkFailed(const TLinkFailure& failure) override;
    void LinkNoticed(const TLinkNotice& notice) override;
    void FrameDropped(TDropReason reason) override;
    void RequestRefused() override;
    void SerialLineError(quint32 eventMask) override;
    void StatusBarAdd(TStatusPane pane, const std::string& text, bool error);
    void SetLinkGlyph(int image);
    void BtnStatChang(bool linkOpen);
    void ConnectPending(bool pending) override;
    // Modbus TCP over TLS: a failed handshake is shown as a failed connect with its reason in
    // words; a link that stands shows its protocol version after the connected text.
    void LinkSecured(const TlsNegotiated& session) override;
    void ReadPrepared(int area, int length, int beginAddr) override;
    void ResGrid(int count) override;
    void ClearGridCell(int area, int length, int beginAddr) override;
    void ClearGrid() override;

    // An error box with the single button "Yes"; the default shows it modally. Tests may
    // replace it.
    std::function<void(const QString&)> ErrorBox;

private:
    void ApplySettingsToControls();
    void ReportSettingsFile(const SettingsFileReport& report);
    void ApplyLinkSettingsToMaster();
    void CollectWindowSettings();
    void ConnectControls();
    void InstallIntervalFilter();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Automatic reading (Timer2) and automatic commanding (Timer3) work alike: an interval
    // edit, a count with its check box, and the send button the timer tests and presses.
    struct TAutoRepeat {
        TickTimer timer;
        bool never = false;   // an interval that rounds to 0 ms never fires
        int left = 100;       // OutNumLeft / OutCommandNumLeft
        bool sync = false;    // OutNumSync / OutCommandNumSync: the count edit follows `left`
        bool edited = false;  // the user changed the count edit since its number was taken
        bool showing = false; // the program is putting `left` into the count edit
        QLineEdit* interval = nullptr;
        QLabel* intervalLabel = nullptr;
        QCheckBox* countFlag = nullptr;
        QSpinBox* count = nullptr;
        QLabel* countLabel = nullptr;
        QRadioButton* autoRadio = nullptr;
        QPushButton* sendButton = nullptr;
        QWidget* otherPanel = nullptr; // the other kind's panel, hidden while this one runs
        QString countCaption;          // the check box's caption while unchecked
        std::function<void()> send;
    };
    void RepeatTimer(TAutoRepeat& r);
    bool HiddenByRepeatMode(const QWidget* button) const;
    void ApplySendButtons();
    void RepeatModeChang(TAutoRepeat& r, bool flag);
    void RepeatCountFlagClick(TAutoRepeat& r);
    void RepeatIntervalChange(TAutoRepeat& r);
    void SetIntervalFromText(TAutoRepeat& r);
    void ShowCount(TAutoRepeat& r);
    void PaintCount(TAutoRepeat& r, bool typing);
    std::uint32_t ColorOf(TLogColor color) const;

    TMainForm& form_;
    SettingsLocation location_;
    Settings settings_;
    std::uint32_t startTick_ = 0;

    std::unique_ptr<TModbusMaster> master_;
    std::unique_ptr<GridDataSource> gridSource_;
    std::unique_ptr<DataGrids> grids_;
    std::unique_ptr<TLogPanes> logs_;
    std::unique_ptr<TValueEditor> editor_;
    std::unique_ptr<TCommandComposer> composer_;
    std::unique_ptr<THistoryController> history_; // value history: chart, recording, export
    std::unique_ptr<TDiagController> diag_;       // link statistics and the slave scanner

    // What StatusBarAdd last put into each status pane (link, error).
    struct TShownStatus {
        bool valid = false;
        bool error = false;
        std::string text;
        QString shown; // shares its characters with the label's text while nobody changed it
    };
    std::array<TShownStatus, 2> statusShown_;

    TAutoRepeat read_;
    TAutoRepeat command_;
    // The send buttons' state (BtnStatChang, SendButtonsEnabled); a button hidden by the read
    // cycle's mode takes it when shown again.
    bool sendEnabled_ = false;
    bool closed_ = false;
};

} // namespace orvane
