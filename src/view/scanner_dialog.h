// The slave scanner's dialog: the range and the probe, the line settings to try on a serial
// port, a progress bar naming the address probed, cancel, and the results table (address,
// outcome, line settings, response time, the answer's first bytes). The results stay when the
// dialog is closed; a double click or 使用此地址 offers a found address to the window.
//
// The probe timeout offered fits the link: short on a network link, from the line's speed and
// character size on a serial port (and from the slowest rate to try when the line settings
// are scanned), never longer than the response timeout of the settings; a timeout the user
// typed is kept. The results can be saved as a CSV file (保存结果).
//
// The dialog only asks and shows: it emits startRequested / cancelRequested and is told the
// progress and each result by its controller.
#pragma once

#include "core/work_mode.h"
#include "master/slave_scanner.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace orvane {

// The link a scan runs on, as far as the probe timeout depends on it.
struct TProbeLink {
    WorkMode Mode = WorkMode::ModbusTcp;
    int Baud = 9600;              // serial modes: the line's rate
    double BitsPerCharacter = 10; // start bit, data bits, parity bit, stop bits
    int RequestTimeoutMs = 1000;  // the response timeout of the settings
};

// The time a probe waits on a network link.
inline constexpr int kNetProbeTimeoutMs = 200;

class TScannerDialog : public QDialog {
    Q_OBJECT

public:
    explicit TScannerDialog(QWidget* parent = nullptr);

    // The probe timeout that fits a link: kNetProbeTimeoutMs on a network link; on a serial
    // line 150 ms for the slave plus the time of 64 characters (a request, its answer and the
    // gaps between; 128 in ASCII framing) at `baud`, in steps of 10 ms. Never longer than the
    // response timeout, never shorter than kMinProbeTimeoutMs.
    static int FittingProbeTimeoutMs(const TProbeLink& link, int baud);
    // The bits of one character of a serial line from the settings' indexes (ByteSizeTexts,
    // ParityTexts, StopBitsTexts).
    static double BitsPerCharacter(int byteSizeIndex, int parityIndex, int stopBitsIndex);

    // Offers the probe timeout that fits `link` (unless the user typed one) and allows the
    // line settings to be scanned on a serial port (modes 2 and 3).
    void Prepare(const TProbeLink& link);
    TScanOptions Options() const;

    // Writes the results as CSV (UTF-8 with a byte order mark, a header record, one record a
    // result). False with the reason when the file could not be written; no file is left
    // half written.
    bool SaveCsv(const QString& path, QString* error) const;
    // Asks for the file name of 保存结果 (a file dialog; tests answer it).
    std::function<QString()> AskSaveFile;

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
    QPushButton* SaveButton() const { return saveButton_; }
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
    void OfferTimeout();
    void OnSave();
    void FitColumns();

    struct Row {
        int Address = 0;
        QString Outcome;
        QString Line; // empty: the line as it is
        double ResponseMs = 0;
        QString Answer;
    };
    std::vector<Row> rows_;
    TProbeLink link_;
    bool timeoutTyped_ = false; // the user chose the probe timeout
    bool offeringTimeout_ = false;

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
    QPushButton* saveButton_ = nullptr;
    QTableWidget* table_ = nullptr;
    bool running_ = false;
};

} // namespace orvane
