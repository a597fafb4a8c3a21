// Diagnostics on the main window: the link statistics (a pane in the status bar at a glance,
// the whole set in a dialog that updates while reading) and the slave scanner's dialog. It
// puts the master's single observer place to a fan-out, so statistics, a scan under way and
// later listeners all hear the master.
//
// Statistics count from 建立连接 (the button's click resets them) and on the dialog's reset.
// A scan needs an open link and no automatic reading or commanding under way; a found address
// goes into the slave address field (edtModbusAddress) with one click.
//
// Everything here runs on the window's thread.
#pragma once

#include "master/link_stats.h"
#include "master/observer_fanout.h"
#include "view/elided_label.h"
#include "view/scanner_dialog.h"
#include "view/statistics_dialog.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QLabel;
class QToolButton;

namespace orvane {

class TMainForm;
class TModbusMaster;
class TSlaveScanner;

class TDiagController : public QObject {
    Q_OBJECT

public:
    // busy: whether automatic reading or commanding runs (a scan then does not start).
    TDiagController(TMainForm& form, TModbusMaster& master, std::function<bool()> busy,
                    QObject* parent = nullptr);
    ~TDiagController() override;
    TDiagController(const TDiagController&) = delete;
    TDiagController& operator=(const TDiagController&) = delete;

    TLinkStats& Stats() { return stats_; }
    TObserverFanOut& Observers() { return fan_; }
    TSlaveScanner& Scanner() { return *scanner_; }
    TStatisticsFigures Figures() const;
    // The TLS session of the link as the statistics dialog shows it.
    TStatisticsTls TlsFigures() const;

    void ShowStatistics();
    void ShowScanner();
    void ResetStatistics();
    // Shows the figures now (the refresh timer does it four times a second).
    void Refresh();

    TElideLabel* StatsPane() const { return pane_; }
    QToolButton* StatsButton() const { return statsButton_; }
    QToolButton* ScanButton() const { return scanButton_; }
    TStatisticsDialog* StatisticsDialog() const { return statsDialog_; }
    TScannerDialog* ScannerDialog() const { return scanDialog_; }

private:
    void StartScan(const TScanOptions& options);
    // The link the scanner's probe timeout is fitted to: the work mode, the line of a serial
    // mode, the response timeout.
    TProbeLink ProbeLink() const;

    TMainForm& form_;
    TModbusMaster& master_;
    std::function<bool()> busy_;
    TObserverFanOut fan_;
    TLinkStats stats_;
    std::unique_ptr<TSlaveScanner> scanner_;
    TElideLabel* pane_ = nullptr; // never widens the window
    QToolButton* statsButton_ = nullptr;
    QToolButton* scanButton_ = nullptr;
    QPointer<TStatisticsDialog> statsDialog_;
    QPointer<TScannerDialog> scanDialog_;
    QTimer refresh_;
    TStatisticsFigures shown_;
    bool shownOnce_ = false;
};

} // namespace orvane
