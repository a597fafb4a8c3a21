// The value history on the main window: the trend chart window, recording every accepted read
// to CSV, and the export of a grid. It adds its controls to the window itself (a strip above
// the grids and an entry in the grids' context menus) and is fed by the window's controller
// from the answers the grids get:
//   ReadSent      a read request was framed and handed over (TMasterView::ReadPrepared);
//   ReadAnswered  its answer was interpreted into the value table (TMasterView::ResGrid);
//   ReadFailed    it ended without values: timeout, exception (ClearGrid, ClearGridCell).
// A read superseded by the next one without any of these (a frame that failed its check in a
// network mode) counts as failed. Write echoes, which redraw the grids too, arrive with no read
// outstanding and are not taken.
//
// Everything here runs on the window's thread.
#pragma once

#include "history/csv_recorder.h"
#include "history/read_sample.h"
#include "view/trend_chart.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QWidget;

namespace orvane {

class DataGrids;
class TMainForm;
class TModbusMaster;

class THistoryController : public QObject {
    Q_OBJECT

public:
    THistoryController(TMainForm& form, TModbusMaster& master, DataGrids& grids,
                       std::string logFolder, QObject* parent = nullptr);
    ~THistoryController() override;
    THistoryController(const THistoryController&) = delete;
    THistoryController& operator=(const THistoryController&) = delete;

    // --- hooks from the window's controller ---
    void ReadSent(int area, int length, int beginAddr);
    void ReadAnswered();
    void ReadFailed();

    // --- trend chart ---
    // The chart window, made on first use.
    TTrendChart& Chart();
    // The chart window if it was made, else null.
    TTrendChart* ChartIfMade() const { return chart_.data(); }
    void ShowChart();
    // Adds the selected cells of grid `area` to the chart; the number of series added.
    int AddSelectionToChart(int area);

    // --- recording ---
    bool StartRecording();
    void StopRecording();
    bool Recording() const;
    const history::CsvRecorder& Recorder() const { return *recorder_; }
    QPushButton* RecordButton() const { return record_; }
    QLabel* RecordFileLabel() const { return fileLabel_; }
    QCheckBox* FormatColumnsBox() const { return formats_; }
    QSpinBox* RotateBox() const { return rotateKb_; }
    QPushButton* ExportButton() const { return export_; }
    QPushButton* ChartButton() const { return chartButton_; }

    // --- grid export: every column as shown, the header row first ---
    bool ExportGrid(int area, const QString& path, QString* error) const;

    // Replaceable for tests: the file dialog, the message shown to the user, the clock
    // (milliseconds since the epoch) and the local time text of a recorded row.
    std::function<QString(const QString& caption, const QString& filter)> AskSaveFile;
    std::function<void(const QString&)> Notice;
    std::function<std::int64_t()> NowMs;
    // Set while a tag file is loaded: the chart series of a grid cell outside the grid's own
    // columns (nullopt: the grid's own rules apply), and more columns for a recorded row.
    std::function<std::optional<std::vector<history::SeriesKey>>(int area, int col, int row)>
        SeriesOfCell;
    std::function<void(const THashTable& table, const history::ReadRange& range,
                       std::vector<std::string>& header, std::vector<std::string>& fields)>
        MoreCsvColumns;
    // Called once with the chart window when it is made (it is made on first use).
    std::function<void(TTrendChart&)> ChartMade;

private:
    void BuildStrip();
    void HookGrids();
    void ShowContextMenu(int area, const QPoint& globalPos);
    void OnRecordToggled(bool on);
    void OnExport();
    void Finish(const THashTable* table);
    // The recording stopped on a failure: the strip says so and the notice is shown.
    void RecordingFailed();
    std::vector<history::FormatColumn> FormatColumns(int area) const;
    int DotLen(int area) const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    TMainForm& form_;
    TModbusMaster& master_;
    DataGrids& grids_;
    std::string logFolder_;
    std::unique_ptr<history::CsvRecorder> recorder_;
    std::uint64_t recording_ = 0; // which recorder a failure posted by its writer is from
    QPointer<TTrendChart> chart_;
    std::optional<history::ReadRange> pending_;
    int menuArea_ = -1;

    QPushButton* chartButton_ = nullptr;
    QPushButton* record_ = nullptr;
    QCheckBox* formats_ = nullptr;
    QSpinBox* rotateKb_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QPushButton* export_ = nullptr;
};

} // namespace orvane
