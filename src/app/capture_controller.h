// Traffic captures from the main window: the button "开始抓包" / "停止抓包" beside the recording
// controls writes every frame the master sends and receives (the frames of the traffic log,
// late and dropped answers included, one log line one packet) and the link's events (opened,
// closed, failed) as a pcapng file that Wireshark and tshark decode as Modbus.
//
// The file goes to the recording's folder (the Data folder by default) as
// <mode>_Capture_YYYYMMDD_HHNNSS.pcapng (never over an existing file: _2, _3, ... follow);
// its name is shown while capturing, the whole path in the tooltip. The frames are written on
// the capture's own thread (log/capture_sink.h), so the reading does not wait on the disk.
// A write that fails stops the capture with a notice; the reading goes on. Closing the link
// or the window at any moment leaves a valid file.
//
// Everything here but the writer thread runs on the window's thread.
#pragma once

#include "log/capture_sink.h"
#include "master/master_events.h"
#include "master/master_observer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

class QPushButton;

namespace orvane {

class TDiagController;
class TElideLabel;
class TMainForm;
class TModbusMaster;

class TCaptureController : public QObject, public TMasterObserver {
    Q_OBJECT

public:
    // `folder`: where the files are made. Listens through the diagnostics' observer fan-out.
    TCaptureController(TMainForm& form, TModbusMaster& master, TDiagController& diag,
                       std::string folder, QObject* parent = nullptr);
    ~TCaptureController() override;
    TCaptureController(const TCaptureController&) = delete;
    TCaptureController& operator=(const TCaptureController&) = delete;

    // As the button does: false (with a notice) when the file cannot be made.
    bool Start();
    void Stop();
    bool Capturing() const { return capturing_; }
    // The file of the capture under way or of the last one ("" before the first).
    const QString& FilePath() const { return path_; }
    CaptureStatus Status() const { return sink_.Status(); }

    QPushButton* Button() const { return button_; }
    TElideLabel* FileLabel() const { return label_; }

    // Replaceable for tests: the message shown to the user, the time stamp of a file name.
    std::function<void(const QString&)> Notice;
    std::function<std::string()> FileStamp;

    void Traffic(const TTraffic& traffic) override;
    void Reconnected(bool ok) override;
    void LinkFailed(const TLinkFailure& failure) override;

private:
    void BuildControls();
    void OnToggled(bool on);
    void Watch();
    CaptureLink Link();
    void Post(CaptureKind kind, std::chrono::steady_clock::time_point at, std::string bytes,
              std::string text);
    void ShowFile(bool capturing);

    TMainForm& form_;
    TModbusMaster& master_;
    QPointer<TDiagController> diag_;
    std::string folder_;
    CaptureSink sink_;
    QTimer watch_; // the link's state and a failed write, looked at while capturing
    std::atomic<bool> failed_{false};
    bool capturing_ = false;
    bool linkOpen_ = false;
    CaptureEndpoint local_, remote_;
    std::chrono::system_clock::time_point wallBase_;
    std::chrono::steady_clock::time_point steadyBase_;
    QString path_;
    QPushButton* button_ = nullptr;
    TElideLabel* label_ = nullptr;
};

} // namespace orvane
