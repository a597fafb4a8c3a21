// Redraw of the trend chart with full series, against Qt Charts' own QLineSeries holding every
// point (the peer), in the same run and interleaved (ours, peer, peer, ours, ...).
//
// One redraw is what a new read costs the window: one point more on each series, the axes and
// the decimated paths recomputed (ours) or the series' geometry updated (the peer), and the
// shown chart view repainted at once (QWidget::repaint on the offscreen platform).
// Ours runs with one series of 1,000,000 points (as the peer) and with eight such series (the
// most the chart takes). Prints median and p99 in milliseconds and the peer / ours ratio.
#include "view/trend_chart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace orvane;

constexpr int kPoints = 1'000'000;
constexpr int kRounds = 15;
const QSize kSize(1000, 520);
constexpr std::int64_t kT0 = 1'700'000'000'000;

double Wave(std::int64_t i, int s) {
    return 100 * std::sin(double(i) / (2000.0 + 300 * s)) + 10 * std::sin(double(i) / 37.0) +
           s * 40;
}

struct Ours {
    std::unique_ptr<TTrendChart> chart;
    std::int64_t next = kPoints;
    explicit Ours(int series) {
        chart = std::make_unique<TTrendChart>();
        for (int s = 0; s < series; ++s) {
            chart->AddSeries({3, s + 1, 0});
            auto& ts = chart->MutableSeries(s);
            for (std::int64_t i = 0; i < kPoints; ++i) {
                if (i % 100'000 == 50'000) {
                    ts.AppendGap(kT0 + i * 10);
                } else {
                    ts.Append(kT0 + i * 10, Wave(i, s));
                }
            }
        }
        chart->resize(kSize);
        chart->show();
    }
    double Redraw() {
        QElapsedTimer t;
        t.start();
        for (int s = 0; s < chart->SeriesCount(); ++s) {
            chart->MutableSeries(s).Append(kT0 + next * 10, Wave(next, s));
        }
        ++next;
        chart->Refresh();
        QCoreApplication::processEvents();
        chart->View()->viewport()->repaint();
        return double(t.nsecsElapsed()) / 1e6;
    }
};

struct Peer {
    QChart* chart = new QChart();
    QLineSeries* series = new QLineSeries();
    QValueAxis* x = new QValueAxis();
    QValueAxis* y = new QValueAxis();
    std::unique_ptr<QChartView> view;
    std::int64_t next = kPoints;
    Peer() {
        QList<QPointF> pts;
        pts.reserve(kPoints);
        for (std::int64_t i = 0; i < kPoints; ++i) {
            pts.append(QPointF(double(i) * 10 / 1000.0, Wave(i, 0)));
        }
        series->replace(pts);
        chart->addSeries(series);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
        y->setRange(-120, 120);
        view = std::make_unique<QChartView>(chart);
        view->setRenderHint(QPainter::Antialiasing, true);
        view->resize(kSize.width(), kSize.height() - 40);
        view->show();
    }
    double Redraw() {
        QElapsedTimer t;
        t.start();
        series->append(double(next) * 10 / 1000.0, Wave(next, 0));
        x->setRange(0, double(next) * 10 / 1000.0);
        ++next;
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        return double(t.nsecsElapsed()) / 1e6;
    }
};

struct Stats {
    double median, p99;
};
Stats Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) {
        return v[std::min(v.size() - 1, std::size_t(std::ceil(q * double(v.size())) - 1))];
    };
    return {at(0.5), at(0.99)};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    std::printf("building the series (%d points each)...\n", kPoints);
    Ours one(1), eight(8);
    Peer peer;
    QCoreApplication::processEvents();
    // One warm-up redraw each.
    one.Redraw();
    eight.Redraw();
    peer.Redraw();
    std::vector<double> ours1, ours8, peers;
    for (int r = 0; r < kRounds; ++r) {
        // ours, peer, peer, ours: each side sees the machine in both orders.
        if (r % 2 == 0) {
            ours1.push_back(one.Redraw());
            ours8.push_back(eight.Redraw());
            peers.push_back(peer.Redraw());
        } else {
            peers.push_back(peer.Redraw());
            ours8.push_back(eight.Redraw());
            ours1.push_back(one.Redraw());
        }
    }
    const Stats a = Of(ours1), b = Of(ours8), p = Of(peers);
    std::printf("redraw of the chart view %dx%d, %d rounds interleaved\n", kSize.width(),
                kSize.height(), kRounds);
    std::printf("  ours, 1 series x %d points:   median %8.2f ms  p99 %8.2f ms\n", kPoints,
                a.median, a.p99);
    std::printf("  ours, 8 series x %d points:   median %8.2f ms  p99 %8.2f ms\n", kPoints,
                b.median, b.p99);
    std::printf("  peer QLineSeries, 1 x %d:     median %8.2f ms  p99 %8.2f ms\n", kPoints,
                p.median, p.p99);
    std::printf("  peer / ours (1 series): median %.1fx, p99 %.1fx\n", p.median / a.median,
                p.p99 / a.p99);
    return 0;
}
