// The trend chart: a window beside the main window that follows up to eight chosen values over
// time. Each series is a coil or discrete input (drawn as 0/1 steps) or a register value in a
// display format, decoded as its grid column shows it (byte order, decimal places).
//
// Every read outcome reaches AddRead: a read that reports the series' value adds a point with
// the read's time; one that does not (another area or range, a short answer, a timeout, an
// exception) adds a gap, so the line never joins two values across a read that did not report
// the value. The points live in history::TrendSeries (at least 1,048,576 per series); drawing
// goes through its decimation to the plot's width, whose cost follows the width and not the
// number of points, into a picture of the lines that each refresh paints only where it
// changed (TTrendPlotLayer).
//
// Qt Charts draws the frame, the axes and the legend; the lines are painted by one graphics
// item over the plot area from the decimated paths (Qt's own line series cannot show gaps and
// would lay out every point). Time axis: seconds since the first point, or the clock time. The
// value axis fits the points in view, or stays at a range the user fixes. Pause freezes the
// picture while the points keep coming; resume shows them all.
//
// Everything here runs on the window's thread.
#pragma once

#include "history/read_sample.h"
#include "history/trend_series.h"
#include "view/trend_plot_layer.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateTimeAxis;
class QDoubleSpinBox;
class QLineSeries;
class QPushButton;
class QSpinBox;
class QValueAxis;

namespace orvane {

class THashTable;
class TrendPlotItem;

class TTrendChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxSeries = 8;

    explicit TTrendChart(QWidget* parent = nullptr,
                         std::size_t capacity = history::kDefaultSeriesCapacity);
    ~TTrendChart() override;

    enum class AddResult { Added, Duplicate, Full, NotChartable };
    AddResult AddSeries(const history::SeriesKey& key);
    void RemoveAllSeries();

    // One read outcome at tMs (milliseconds since the epoch). `table` is the value table of
    // the read's area right after its answer, or null for a read that got no usable answer;
    // `dotLen` gives the decimal places of a register area's grid.
    void AddRead(std::int64_t tMs, const THashTable* table, const history::ReadRange& range,
                 const std::function<int(int area)>& dotLen);

    int SeriesCount() const { return static_cast<int>(entries_.size()); }
    const history::SeriesKey& Key(int i) const { return entries_[std::size_t(i)]->key; }
    const history::TrendSeries& Series(int i) const { return entries_[std::size_t(i)]->series; }
    history::TrendSeries& MutableSeries(int i) { return entries_[std::size_t(i)]->series; }
    QString Title(int i) const;
    // Names every legend entry again from Title (after TitleOf's answers changed).
    void RetitleSeries();

    enum class TimeAxis { Relative, Clock };
    void SetTimeAxis(TimeAxis axis);
    TimeAxis CurrentTimeAxis() const { return timeAxis_; }
    // A fixed value range; fixed == false fits the range to the points in view.
    void SetValueRange(bool fixed, double lo, double hi);
    // Only the last `seconds` in view; 0 shows every point.
    void SetTimeWindow(int seconds);
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    void ClearPoints();

    bool SavePng(const QString& path);
    bool ExportCsv(const QString& path, QString* error);

    // Recompute the axes and the decimated paths now (otherwise at most every 40 ms, less
    // often while refreshes cost more: the chart takes about 1.5 % of the window's thread at
    // most, the reading comes first).
    void Refresh();
    // The value axis and the time axis (milliseconds since the epoch) as last refreshed.
    double ValueMin() const { return yMin_; }
    double ValueMax() const { return yMax_; }
    double TimeMin() const { return xMin_; }
    double TimeMax() const { return xMax_; }
    QChartView* View() const { return view_; }

    // File dialog for "保存图片" and "导出数据" (caption, filter): tests may replace it.
    std::function<QString(const QString&, const QString&)> AskSaveFile;
    // A short message for the user (failures); the default shows a message box.
    std::function<void(const QString&)> Notice;
    // A series of code kHookedCode follows the value ValueOf gives for a read (a tag's
    // engineering value; nullopt: a gap). TitleOf, when set, names each series from its key
    // and the title it would have had.
    static constexpr int kHookedCode = 100;
    std::function<std::optional<double>(const THashTable& table, const history::ReadRange& range,
                                        const history::SeriesKey& key)>
        ValueOf;
    std::function<QString(const history::SeriesKey& key, const QString& title)> TitleOf;

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class TrendPlotItem;
    struct Entry {
        history::SeriesKey key;
        history::TrendSeries series;
        QLineSeries* legend = nullptr; // empty series: its legend entry and colour
        QColor color;
        explicit Entry(std::size_t capacity) : series(capacity) {}
    };

    void BuildUi();
    QString TitleOfKey(const history::SeriesKey& key) const;
    void ScheduleRefresh();
    void OnSavePng();
    void OnExportCsv();
    void ApplyFixedRange();

    std::size_t capacity_;
    std::vector<std::unique_ptr<Entry>> entries_;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QValueAxis* xRel_ = nullptr;
    QDateTimeAxis* xClock_ = nullptr;
    QValueAxis* y_ = nullptr;
    TrendPlotItem* item_ = nullptr;
    TTrendPlotLayer layer_; // the lines' picture
    QPushButton* pause_ = nullptr;
    QComboBox* axisBox_ = nullptr;
    QCheckBox* fixed_ = nullptr;
    QDoubleSpinBox* lo_ = nullptr;
    QDoubleSpinBox* hi_ = nullptr;
    QSpinBox* window_ = nullptr;
    QTimer refreshTimer_;
    double refreshCostMs_ = 0; // what a refresh costs, smoothed

    TimeAxis timeAxis_ = TimeAxis::Relative;
    bool fixedRange_ = false;
    double fixedLo_ = 0, fixedHi_ = 100;
    int windowSeconds_ = 0;
    bool paused_ = false;
    double xMin_ = 0, xMax_ = 1000, yMin_ = 0, yMax_ = 1;
    double askedLo_ = 0, askedHi_ = 0; // the value range last asked of the axis
    bool askedFixed_ = false;
    std::int64_t t0_ = 0; // time of the first point since the last clear
    bool haveT0_ = false;
};

} // namespace orvane
