// The slave scanner's dialog: the range and the probe, the line settings to try on a serial
// port, a progress bar naming the address probed, cancel, and the results table (address,
// outcome, line settings, response time, the answer's first bytes). The results stay when the
// dialog is closed; a double click or 使用此地址 offers a found address to the window.
//
// The dialog only asks and shows: it emits startRequested / cancelRequested and is told the
// progress and each result by its controller.
#pragma once

#include "master/slave_scanner.h"

#include <QDialog>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace orvane {

class TScannerDialog : public QDialog {
    Q_OBJECT

public:
    explicit TScannerDialog(QWidget* parent = nullptr);

    // The probe timeout offered first (the response timeout of the settings), and whether the
    // line settings can be scanned (serial modes 2 and 3).
    void Prepare(int defaultTimeoutMs, bool serial);
    TScanOptions Options() const;

    void ScanStarted();
    void ShowProgress(const TScanProgress& p);
    void AddResult(const TProbeResult& r);
    void ScanEnded(TScanEnd end);
    void ShowError(const QString& text);

    static QString OutcomeText(const TProbeResult& r);

    // Controls, for the controller's tests.
    QSpinBox* FromBox() const { return from_; }
    QSpinBox* ToBox() const { return to_; }
    QSpinBox* TimeoutBox() const { return timeout_; }
    QComboBox* FunctionBox() const { return function_; }
    QSpinBox* StartBox() const { return start_; }
    QCheckBox* LineBox() const { return line_; }
    QPushButton* StartButton() const { return startButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QPushButton* UseButton() const { return useButton_; }
    QProgressBar* Progress() const { return progress_; }
    QLabel* StateLabel() const { return state_; }
    QTableWidget* Table() const { return table_; }

signals:
    void startRequested(const TScanOptions& options);
    void cancelRequested();
    void addressChosen(int address);

protected:
    void done(int r) override; // closing cancels a scan under way; the results stay

private:
    void UseSelected();

    QSpinBox* from_ = nullptr;
    QSpinBox* to_ = nullptr;
    QComboBox* function_ = nullptr;
    QSpinBox* start_ = nullptr;
    QSpinBox* timeout_ = nullptr;
    QCheckBox* line_ = nullptr;
    QWidget* linePanel_ = nullptr;
    std::vector<QCheckBox*> bauds_;
    std::vector<QCheckBox*> parities_;
    std::vector<QCheckBox*> stops_;
    QProgressBar* progress_ = nullptr;
    QLabel* state_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* useButton_ = nullptr;
    QTableWidget* table_ = nullptr;
    bool running_ = false;
};

} // namespace orvane
