/*
 * Records values over time for up to kMaxSeries series and draws them as lines in a chart window.
 * AddRead appends a value or a gap to each series and asks for a redraw through a single-shot
 * timer; Refresh then picks the time span, lets the layer thin out the points, sets the axes and
 * has the layer paint its image, which TrendPlotItem copies onto the plot area. Qt's own line
 * series hold no points and serve the legend only. A paused or hidden chart goes on recording but
 * schedules no redraw; Refresh itself tests neither state, so direct calls draw regardless.
 */
#include "view/trend_chart.h"

#include "history/series_export.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGraphicsItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

// Eight colours that stay apart on white, also for a reader with red-green weakness.
const QColor kColors[TTrendChart::kMaxSeries] = {
    QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
    QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
    QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};

// Shortest wait before a scheduled redraw, which allows at most 25 of them per second.
constexpr int kRefreshMs = 40;
// A refresh waits at least this many times what the last refreshes cost (at most
// kSlowestRefreshMs): the chart takes no more than about 1.5 % of the window's thread, which
// the reading needs more.
constexpr double kRefreshCostFactor = 66;
// Upper bound of the wait: a refresh cost of 10 ms would ask for 660 ms, but the chart still
// follows the data every 400 ms.
constexpr int kSlowestRefreshMs = 400;

} // namespace

// Paints the series' decimated paths over the chart's plot area.
class TrendPlotItem : public QGraphicsItem {
public:
    // The item is placed in the scene beside the chart, not inside it; the Z value lifts the lines
    // above the chart's grid.
    explicit TrendPlotItem(TTrendChart& owner) : owner_(owner) { setZValue(10); }

    // The scene must hear of the change while boundingRect() still returns the old rectangle, or
    // its index goes stale and leaves traces.
    void SetRect(const QRectF& r) {
        prepareGeometryChange();
        rect_ = r;
    }
    QRectF boundingRect() const override { return rect_; }

    // Only copies the image made by the last Refresh, so a repaint of the window does not touch
    // the points. Before the first picture there is nothing to draw.
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QImage& image = owner_.layer_.Image();
        if (rect_.width() <= 0 || rect_.height() <= 0 || image.isNull()) {
            return;
        }
        p->save();
        // After a resize the rectangle is new at once but the image is still the old one until the
        // scheduled refresh; the clip keeps a larger image off the axes.
        p->setClipRect(rect_);
        p->drawImage(rect_.topLeft(), image);
        p->restore();
    }

private:
    // Refers to the chart without owning it, so the item must be gone before the chart's `layer_`
    // is.
    TTrendChart& owner_;
    QRectF rect_;
};

TTrendChart::TTrendChart(QWidget* parent, std::size_t capacity)
    : QWidget(parent, Qt::Window), capacity_(capacity) {
    setWindowTitle(tr("趋势图"));
    // Closing only hides the window, so the recorded points survive and recording goes on.
    setAttribute(Qt::WA_DeleteOnClose, false);
    BuildUi();
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(kRefreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &TTrendChart::Refresh);
    // An empty path from this call means that the user cancelled; both save handlers rely on it.
    AskSaveFile = [this](const QString& caption, const QString& filter) {
        return QFileDialog::getSaveFileName(this, caption, QString(), filter);
    };
    // open() returns at once instead of blocking the caller, so the box has to delete itself when
    // closed.
    Notice = [this](const QString& text) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    resize(820, 480);
}

// The item is taken out and deleted by hand. Left in the scene, it would live until the base class
// destroys the child widgets, when the members it reads through its reference are already gone.
TTrendChart::~TTrendChart() {
    refreshTimer_.stop();
    if (item_ != nullptr && item_->scene() != nullptr) {
        item_->scene()->removeItem(item_);
    }
    delete item_;
}

void TTrendChart::BuildUi() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout();
    pause_ = new QPushButton(tr("暂停"), this);
    pause_->setObjectName("TrendPause");
    pause_->setCheckable(true);
    pause_->setToolTip(tr("暂停时画面不动，数据照常记录"));
    auto* clear = new QPushButton(tr("清除"), this);
    clear->setObjectName("TrendClear");
    auto* remove = new QPushButton(tr("移除曲线"), this);
    remove->setObjectName("TrendRemove");
    auto* png = new QPushButton(tr("保存图片"), this);
    png->setObjectName("TrendSavePng");
    auto* csv = new QPushButton(tr("导出数据"), this);
    csv->setObjectName("TrendExportCsv");
    // The order of the entries is a contract: index 0 is relative time and 1 clock time, both in
    // the connection below and in SetTimeAxis.
    axisBox_ = new QComboBox(this);
    axisBox_->setObjectName("TrendTimeAxis");
    axisBox_->addItems({tr("相对时间(秒)"), tr("时钟时间")});
    window_ = new QSpinBox(this);
    window_->setObjectName("TrendWindow");
    // Up to seven days, 604800 seconds. The minimum, 0, is displayed as the special text.
    window_->setRange(0, 7 * 24 * 3600);
    window_->setSpecialValueText(tr("全部"));
    window_->setSuffix(tr(" 秒"));
    window_->setToolTip(tr("只显示最近的秒数，0 显示全部"));
    fixed_ = new QCheckBox(tr("固定纵轴"), this);
    fixed_->setObjectName("TrendFixedRange");
    lo_ = new QDoubleSpinBox(this);
    hi_ = new QDoubleSpinBox(this);
    for (QDoubleSpinBox* s : {lo_, hi_}) {
        s->setRange(-1e15, 1e15);
        s->setDecimals(3);
        s->setEnabled(false);
    }
    lo_->setObjectName("TrendRangeLow");
    hi_->setObjectName("TrendRangeHigh");
    // Needs the wider range set above, as a QDoubleSpinBox starts with a maximum of 99.99.
    hi_->setValue(100);
    bar->addWidget(pause_);
    bar->addWidget(clear);
    bar->addWidget(remove);
    bar->addWidget(png);
    bar->addWidget(csv);
    bar->addStretch(1);
    root->addLayout(bar);
    // The axes in a row of their own: in one row with the buttons the window was wider than
    // a 1024 px screen.
    auto* axes = new QHBoxLayout();
    axes->addWidget(new QLabel(tr("时间轴:"), this));
    axes->addWidget(axisBox_);
    axes->addWidget(window_);
    axes->addSpacing(8);
    axes->addWidget(fixed_);
    axes->addWidget(lo_);
    axes->addWidget(new QLabel(QStringLiteral("~"), this));
    axes->addWidget(hi_);
    axes->addStretch(1);
    root->addLayout(axes);

    chart_ = new QChart();
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    xRel_ = new QValueAxis(chart_);
    xRel_->setTitleText(tr("时间(秒)"));
    xRel_->setLabelFormat(QStringLiteral("%.1f"));
    xClock_ = new QDateTimeAxis(chart_);
    xClock_->setFormat(QStringLiteral("HH:mm:ss"));
    xClock_->setTitleText(tr("时间"));
    y_ = new QValueAxis(chart_);
    // Both time axes sit at the bottom for good; switching between them only changes which one is
    // visible.
    chart_->addAxis(xRel_, Qt::AlignBottom);
    chart_->addAxis(xClock_, Qt::AlignBottom);
    chart_->addAxis(y_, Qt::AlignLeft);
    xClock_->setVisible(false);
    view_ = new QChartView(chart_, this);
    view_->setObjectName("TrendChartView");
    // Grid lines and axes are straight; smoothing them costs a third of a redraw.
    view_->setRenderHint(QPainter::Antialiasing, false);
    view_->setOptimizationFlags(QGraphicsView::DontSavePainterState |
                                QGraphicsView::DontAdjustForAntialiasing);
    chart_->setDropShadowEnabled(false);
    root->addWidget(view_, 1);
    item_ = new TrendPlotItem(*this);
    // The chart has a scene only since the view took it over, so the view must be created before
    // this.
    chart_->scene()->addItem(item_);
    connect(chart_, &QChart::plotAreaChanged, this, [this](const QRectF& r) {
        item_->SetRect(r);
        ScheduleRefresh(); // the number of columns follows the width
    });

    // Connected last: the handlers end in Refresh, which uses the chart, view and item, and the
    // setValue above would otherwise have run it before they existed.
    connect(pause_, &QPushButton::toggled, this, &TTrendChart::SetPaused);
    connect(clear, &QPushButton::clicked, this, &TTrendChart::ClearPoints);
    connect(remove, &QPushButton::clicked, this, &TTrendChart::RemoveAllSeries);
    connect(png, &QPushButton::clicked, this, &TTrendChart::OnSavePng);
    connect(csv, &QPushButton::clicked, this, &TTrendChart::OnExportCsv);
    connect(axisBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { SetTimeAxis(i == 1 ? TimeAxis::Clock : TimeAxis::Relative); });
    connect(window_, &QSpinBox::valueChanged, this, &TTrendChart::SetTimeWindow);
    connect(fixed_, &QCheckBox::toggled, this, [this] { ApplyFixedRange(); });
    connect(lo_, &QDoubleSpinBox::valueChanged, this, [this] { ApplyFixedRange(); });
    connect(hi_, &QDoubleSpinBox::valueChanged, this, [this] { ApplyFixedRange(); });
}

QString TTrendChart::Title(int i) const {
    return TitleOfKey(Key(i));
}

// The legend keeps a copy of each title, so this is to be called when TitleOf would give other
// texts. The CSV export asks for the titles anew and does not need it.
void TTrendChart::RetitleSeries() {
    for (const auto& e : entries_) {
        if (e->legend != nullptr) {
            e->legend->setName(TitleOfKey(e->key));
        }
    }
}

// A hooked code has no built-in title: TitleOf then receives an empty text, and without TitleOf
// the series stays unnamed.
QString TTrendChart::TitleOfKey(const history::SeriesKey& key) const {
    const QString title =
        key.Code == kHookedCode ? QString() : QString::fromStdString(history::SeriesTitle(key));
    return TitleOf ? TitleOf(key, title) : title;
}

// The tests run in a fixed order, so a series already present is reported as Duplicate even when
// the chart is full. A hooked code is accepted only while ValueOf is set, except in a coil area,
// where it then falls back to a plain coil.
TTrendChart::AddResult TTrendChart::AddSeries(const history::SeriesKey& key) {
    const bool hooked = key.Code == kHookedCode && ValueOf;
    if (!history::IsCoilArea(key.Area) && !history::IsChartableCode(key.Code) && !hooked) {
        return AddResult::NotChartable;
    }
    history::SeriesKey k = key;
    if (history::IsCoilArea(k.Area) && !hooked) {
        // The code means nothing for a plain coil; with one common value the same coil asked for
        // under two codes is found as a duplicate.
        k.Code = 0;
    }
    for (const auto& e : entries_) {
        if (e->key == k) {
            return AddResult::Duplicate;
        }
    }
    if (SeriesCount() >= kMaxSeries) {
        return AddResult::Full;
    }
    auto e = std::make_unique<Entry>(capacity_);
    e->key = k;
    // A colour that no series in the chart uses.
    for (const QColor& c : kColors) {
        // Always finds one: there are kMaxSeries colours, and fewer entries than that at this
        // point.
        if (std::none_of(entries_.begin(), entries_.end(),
                         [&](const auto& o) { return o->color == c; })) {
            e->color = c;
            break;
        }
    }
    // Gets a name and a pen but no points; the lines themselves come from the layer.
    e->legend = new QLineSeries(chart_);
    e->legend->setName(TitleOfKey(k));
    e->legend->setPen(QPen(e->color, 2));
    chart_->addSeries(e->legend);
    entries_.push_back(std::move(e));
    ScheduleRefresh();
    return AddResult::Added;
}

void TTrendChart::RemoveAllSeries() {
    for (auto& e : entries_) {
        // removeSeries hands ownership back to the caller, hence the delete. Both must happen
        // before clear() drops the entries that hold the pointers.
        chart_->removeSeries(e->legend);
        delete e->legend;
    }
    entries_.clear();
    haveT0_ = false;
    Refresh();
}

// One read moves every series on: a series that gets no value from it, or all of them when `table`
// is null, receives a gap at this time instead of keeping its last value.
void TTrendChart::AddRead(std::int64_t tMs, const THashTable* table,
                          const history::ReadRange& range, const std::function<int(int)>& dotLen) {
    if (entries_.empty()) {
        return;
    }
    for (auto& e : entries_) {
        std::optional<double> v;
        if (table != nullptr) {
            // Coil areas, and calls without a `dotLen` function, use 1.
            const int dots = dotLen && !history::IsCoilArea(e->key.Area) ? dotLen(e->key.Area) : 1;
            if (e->key.Code == kHookedCode) {
                v = ValueOf ? ValueOf(*table, range, e->key) : std::nullopt;
            } else {
                v = history::SeriesValue(*table, range, e->key, dots);
            }
        }
        if (v) {
            // Zero of the relative axis is the first real value of any series; gaps do not set it.
            // With `t0_` at 5000 ms, a value at 7500 ms stands at 2.5 s.
            if (!haveT0_) {
                t0_ = tMs;
                haveT0_ = true;
            }
            e->series.Append(tMs, *v);
        } else {
            e->series.AppendGap(tMs);
        }
    }
    ScheduleRefresh();
}

void TTrendChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
}

// A timer already running is left alone. Restarting it on each read would put the redraw off again
// and again when reads come faster than the interval.
void TTrendChart::ScheduleRefresh() {
    // A hidden chart only collects; it is drawn again when shown.
    if (!paused_ && isVisible() && !refreshTimer_.isActive()) {
        refreshTimer_.start();
    }
}

void TTrendChart::SetTimeAxis(TimeAxis axis) {
    timeAxis_ = axis;
    // setCurrentIndex emits a signal that calls this method again; the nested call finds the index
    // already equal and goes no deeper.
    if (axisBox_->currentIndex() != (axis == TimeAxis::Clock ? 1 : 0)) {
        axisBox_->setCurrentIndex(axis == TimeAxis::Clock ? 1 : 0);
    }
    xRel_->setVisible(axis == TimeAxis::Relative);
    xClock_->setVisible(axis == TimeAxis::Clock);
    Refresh();
}

void TTrendChart::SetValueRange(bool fixed, double lo, double hi) {
    // The three setters would each trigger ApplyFixedRange with a half-changed range; blocked,
    // they are followed by one call with all values in place.
    const QSignalBlocker b1(fixed_), b2(lo_), b3(hi_);
    fixed_->setChecked(fixed);
    lo_->setValue(lo);
    hi_->setValue(hi);
    ApplyFixedRange();
}

// The widgets are the source of the range, and the order of the two limits does not matter: 50 and
// 10 give 10 to 50. Equal limits such as 5 and 5 become 5 to 6, so the axis never has zero height.
void TTrendChart::ApplyFixedRange() {
    fixedRange_ = fixed_->isChecked();
    lo_->setEnabled(fixedRange_);
    hi_->setEnabled(fixedRange_);
    fixedLo_ = std::min(lo_->value(), hi_->value());
    fixedHi_ = std::max(lo_->value(), hi_->value());
    if (fixedHi_ == fixedLo_) {
        fixedHi_ = fixedLo_ + 1;
    }
    Refresh();
}

// Negative values count as 0, which shows everything. When the call comes from the spin box the
// value already matches; otherwise the box is updated with its signal blocked, so there is one
// refresh.
void TTrendChart::SetTimeWindow(int seconds) {
    windowSeconds_ = std::max(seconds, 0);
    if (window_->value() != windowSeconds_) {
        const QSignalBlocker b(window_);
        window_->setValue(windowSeconds_);
    }
    Refresh();
}

// Pausing also cancels a redraw already waiting, so the picture stops at once. Resuming redraws
// directly and brings in what was recorded meanwhile.
void TTrendChart::SetPaused(bool paused) {
    paused_ = paused;
    if (pause_->isChecked() != paused) {
        const QSignalBlocker b(pause_);
        pause_->setChecked(paused);
    }
    pause_->setText(paused ? tr("继续") : tr("暂停"));
    if (!paused) {
        Refresh();
    } else {
        refreshTimer_.stop();
    }
}

// Empties the series but keeps them with their colours and legend entries; the next value becomes
// the new zero of relative time.
void TTrendChart::ClearPoints() {
    for (auto& e : entries_) {
        e->series.Clear();
    }
    haveT0_ = false;
    Refresh();
}

void TTrendChart::Refresh() {
    // This call does the work of a redraw that may be waiting.
    refreshTimer_.stop();
    QElapsedTimer cost;
    cost.start();
    double first = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
    for (const auto& e : entries_) {
        if (!e->series.Empty()) {
            first = std::min(first, double(e->series.FirstTime()));
            last = std::max(last, double(e->series.LastTime()));
        }
    }
    // Still infinite when no series has a point; the axis then starts at the present time.
    if (!std::isfinite(first)) {
        first = double(QDateTime::currentMSecsSinceEpoch());
        last = first;
    }
    // With the last point at 100000 ms and a window of 30 s the view starts at 70000 ms. The
    // maximum keeps a shorter record from being stretched to the whole window.
    if (windowSeconds_ > 0) {
        first = std::max(first, last - windowSeconds_ * 1000.0);
    }
    if (last - first < 1000) {
        last = first + 1000; // a second at least, so one point has room
    }
    xMin_ = first;
    xMax_ = last;
    std::vector<TTrendPlotLayer::Line> lines;
    for (const auto& e : entries_) {
        lines.push_back({&e->series, e->color, history::IsCoilArea(e->key.Area)});
    }
    const QRectF area = chart_->plotArea();
    // Comes before the choice of the value range because the layer's smallest and largest values
    // feed it; the painting has to wait until the axis limits are final.
    layer_.Decimate(lines, xMin_, xMax_, area.width(), area.height(), view_->devicePixelRatioF());
    const bool any = layer_.Any();
    double lo = layer_.MinV(), hi = layer_.MaxV();
    if (fixedRange_) {
        lo = fixedLo_;
        hi = fixedHi_;
    } else if (!any) {
        lo = 0;
        hi = 1;
    } else {
        // 5 % of air on both sides: 0 to 200 becomes -10 to 210. A flat line has no span, so it
        // takes 5 % of its value but at least 0.5: 20 is shown in 19 to 21, 0 in -0.5 to 0.5.
        const double span = hi - lo;
        const double pad = span > 0 ? span * 0.05 : std::max(std::abs(hi) * 0.05, 0.5);
        lo -= pad;
        hi += pad;
    }
    // Each range change lays the chart out again: only the axis in view, only on a change.
    if (lo != askedLo_ || hi != askedHi_ || fixedRange_ != askedFixed_) {
        // The limits asked for are remembered, not those of the axis: applyNiceNumbers moves the
        // latter, and comparing with them would find a change at nearly every refresh.
        askedLo_ = lo;
        askedHi_ = hi;
        askedFixed_ = fixedRange_;
        y_->setRange(lo, hi);
        if (!fixedRange_) {
            y_->applyNiceNumbers(); // round tick values; the range only widens
        }
    }
    // Read back after the rounding, so that the lines are painted to the same scale as the tick
    // labels.
    yMin_ = y_->min();
    yMax_ = y_->max();
    if (timeAxis_ == TimeAxis::Relative) {
        // With `t0_` at 1000 ms, a view from 61000 to 91000 ms is labelled 60.0 to 90.0.
        const double base = haveT0_ ? double(t0_) : xMin_;
        const double a = (xMin_ - base) / 1000.0, b = (xMax_ - base) / 1000.0;
        if (xRel_->min() != a || xRel_->max() != b) {
            xRel_->setRange(a, b);
        }
    } else {
        const QDateTime a = QDateTime::fromMSecsSinceEpoch(qint64(xMin_));
        const QDateTime b = QDateTime::fromMSecsSinceEpoch(qint64(xMax_));
        if (xClock_->min() != a || xClock_->max() != b) {
            xClock_->setRange(a, b);
        }
    }
    layer_.Paint(yMin_, yMax_);
    // The rectangle read before the axes were changed, because the image was made for that size.
    // If new labels shift the plot area, plotAreaChanged reports it and schedules another refresh.
    item_->SetRect(area);
    // The image changes without the item knowing, and an unchanged rectangle alone need not cause
    // a repaint.
    item_->update();
    // The view's own paint (frame, axes, one picture of the lines) costs about as much again.
    const double ms = 2 * static_cast<double>(cost.nsecsElapsed()) / 1e6;
    // A moving average, so one slow redraw does not throttle the chart for long: 2 ms followed by
    // 7 ms gives 3 ms, and a wait of 66 * 3 = 198 ms. The first measurement is taken as it is.
    refreshCostMs_ = refreshCostMs_ <= 0 ? ms : 0.8 * refreshCostMs_ + 0.2 * ms;
    refreshTimer_.setInterval(
        std::clamp(static_cast<int>(std::lround(kRefreshCostFactor * refreshCostMs_)), kRefreshMs,
                   kSlowestRefreshMs));
}

// Refreshes first, so a paused or hidden chart is saved with its latest points. The picture holds
// the chart view with axes and legend, without the rows of controls.
bool TTrendChart::SavePng(const QString& path) {
    Refresh();
    return view_->grab().save(path, "PNG");
}

// Hands over the whole series, whatever the time window or pause shows. Titles and series are
// parallel lists, and the pointers into the entries are used only during this call. `error` may be
// null and is written only on failure.
bool TTrendChart::ExportCsv(const QString& path, QString* error) {
    std::vector<std::string> titles;
    std::vector<const history::TrendSeries*> series;
    for (int i = 0; i < SeriesCount(); ++i) {
        titles.push_back(Title(i).toStdString());
        series.push_back(&Series(i));
    }
    std::string why;
    if (!history::WriteSeriesCsv(path.toStdString(), titles, series, &why)) {
        if (error != nullptr) {
            *error = QString::fromStdString(why);
        }
        return false;
    }
    return true;
}

void TTrendChart::OnSavePng() {
    QString path = AskSaveFile(tr("保存图片"), tr("PNG 图片 (*.png)"));
    if (path.isEmpty()) {
        return;
    }
    // "plot" becomes "plot.png", while "plot.PNG" is kept as it is.
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".png");
    }
    if (!SavePng(path)) {
        Notice(tr("图片保存失败: ") + path);
    }
}

// Works like OnSavePng, but the notice carries the writer's reason instead of the path.
void TTrendChart::OnExportCsv() {
    QString path = AskSaveFile(tr("导出数据"), tr("CSV 文件 (*.csv)"));
    if (path.isEmpty()) {
        return;
    }
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".csv");
    }
    QString why;
    if (!ExportCsv(path, &why)) {
        Notice(tr("数据导出失败: ") + why);
    }
}

} // namespace orvane
