// The peer trend chart of the benchmarks: what a Qt Charts program that decimates would do. It
// keeps the points in two plain arrays per series (time in seconds, value) and on every update
// reduces the points in view to the first, lowest, highest and last value of each pixel column,
// hands those to its QLineSeries (replace) and fits its axes. It draws with a one-pixel aliased
// pen. It does less than ours in one respect: it leaves gaps out (a QLineSeries cannot break
// its line).
#pragma once

#include <QList>
#include <QPen>
#include <QPointF>
#include <QSize>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

namespace orvane::bench {

class DecimatingChart {
public:
    DecimatingChart(int series, QSize size) : lines_(static_cast<std::size_t>(series)) {
        chart_->addAxis(x_, Qt::AlignBottom);
        chart_->addAxis(y_, Qt::AlignLeft);
        chart_->legend()->setAlignment(Qt::AlignBottom);
        chart_->setDropShadowEnabled(false);
        for (int s = 0; s < series; ++s) {
            Line& l = lines_[static_cast<std::size_t>(s)];
            l.series = new QLineSeries();
            l.series->setName(QStringLiteral("4%1").arg(s + 1, 4, 10, QLatin1Char('0')));
            chart_->addSeries(l.series);
            l.series->attachAxis(x_);
            l.series->attachAxis(y_);
            QPen pen = l.series->pen();
            pen.setWidth(1);
            pen.setCosmetic(true);
            l.series->setPen(pen);
        }
        view_ = std::make_unique<QChartView>(chart_);
        view_->setRenderHint(QPainter::Antialiasing, false);
        view_->resize(size);
        view_->show();
    }

    void Reserve(std::size_t points) {
        for (Line& l : lines_) {
            l.t.reserve(points);
            l.v.reserve(points);
        }
    }
    void Append(int s, double tSeconds, double v) {
        Line& l = lines_[static_cast<std::size_t>(s)];
        l.t.push_back(tSeconds);
        l.v.push_back(v);
    }
    // Every point from the first to the last of the first series, decimated to the plot's
    // columns; the axes fitted.
    void Update() {
        if (lines_.empty() || lines_[0].t.empty()) {
            return;
        }
        const double from = lines_[0].t.front(), to = lines_[0].t.back();
        const int columns = std::max(1, int(std::ceil(chart_->plotArea().width())));
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (Line& l : lines_) {
            Decimate(l, from, to, columns, &lo, &hi);
            l.series->replace(buf_);
        }
        x_->setRange(from, to);
        const double pad = std::max((hi - lo) * 0.05, 0.5);
        y_->setRange(lo - pad, hi + pad);
    }
    QChartView& View() { return *view_; }
    double BytesPerPoint() const { return 2 * sizeof(double); }

private:
    struct Line {
        QLineSeries* series = nullptr;
        std::vector<double> t, v;
    };

    // First, lowest, highest and last point of each pixel column, in time order.
    void Decimate(const Line& l, double from, double to, int columns, double* lo, double* hi) {
        buf_.clear();
        const double w = std::max(to - from, 1e-9) / columns;
        const std::size_t n = l.t.size();
        std::size_t i = 0;
        while (i < n) {
            const long c = std::min<long>(columns - 1, long((l.t[i] - from) / w));
            const double end = from + double(c + 1) * w;
            std::size_t f = i, mn = i, mx = i;
            for (++i; i < n && (l.t[i] < end || c == columns - 1); ++i) {
                if (l.v[i] < l.v[mn]) {
                    mn = i;
                }
                if (l.v[i] > l.v[mx]) {
                    mx = i;
                }
            }
            const std::size_t last = i - 1;
            *lo = std::min(*lo, l.v[mn]);
            *hi = std::max(*hi, l.v[mx]);
            const std::size_t order[4] = {f, std::min(mn, mx), std::max(mn, mx), last};
            std::size_t prev = std::numeric_limits<std::size_t>::max();
            for (std::size_t k : order) {
                if (k != prev) {
                    buf_.append(QPointF(l.t[k], l.v[k]));
                    prev = k;
                }
            }
        }
    }

    QChart* chart_ = new QChart();
    QValueAxis* x_ = new QValueAxis();
    QValueAxis* y_ = new QValueAxis();
    std::unique_ptr<QChartView> view_;
    std::vector<Line> lines_;
    QList<QPointF> buf_;
};

} // namespace orvane::bench
