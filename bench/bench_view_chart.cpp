// Redraw of the trend chart with eight full series at 1,000, 100,000 and 1,000,000 points each,
// next to a peer chart that decimates as a real program does, in the same run and interleaved
// (ours, peer, peer, ours, ...).
//
// One redraw is what a new read costs the window: one point more on each series, the axes and
// the decimated paths recomputed, and the shown chart view repainted at once
// (QWidget::repaint on the offscreen platform).
//
// The peer is a Qt Charts chart of the same size with eight QLineSeries: it keeps the points in
// two plain arrays per series (time, value) and on every redraw reduces the points in view to
// the first, lowest, highest and last value of each pixel column, hands those to its series
// (QXYSeries::replace) and fits its axes. It draws with the same one-pixel aliased pen. It
// does less than ours in one respect: it leaves gaps out (a QLineSeries cannot break its
// line).
//
// Prints, per size, median and p99 in milliseconds and the number of redraws of each, the peer
// / ours ratio, how ours grows against its own 1,000-point figure, the memory per point, and
// the part of a redraw before the paint (the new points, the axes, the decimated paths and,
// for ours, painting the lines' picture where it changed), which is what depends on the
// history; the paint of the view is the frame, the axes and one picture of the lines.
// BENCH_CHART_REDRAWS=N sets the redraws per size and side (default 200); for profiling,
// BENCH_NOPEER=1 leaves the peer out, BENCH_CHART_POINTS=N runs one size only.
#include "bench_util.h"
#include "peer_chart.h"
#include "view/trend_chart.h"
#include "window_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace orvane;

constexpr int kSeries = 8;
const QSize kSize(1000, 520);
constexpr std::int64_t kT0 = 1'700'000'000'000;
constexpr std::int64_t kStepMs = 1; // a read every millisecond

double Wave(std::int64_t i, int s) {
    return 100 * std::sin(double(i) / (2000.0 + 300 * s)) + 10 * std::sin(double(i) / 37.0) +
           s * 40;
}
bool IsGapAt(std::int64_t i) {
    return i % 20'000 == 10'000; // a read now and then without the value
}

struct Ours {
    std::unique_ptr<TTrendChart> chart;
    double prepared = 0; // of the last redraw: the milliseconds before the paint
    std::int64_t next;
    explicit Ours(std::int64_t points) : next(points) {
        chart = std::make_unique<TTrendChart>();
        for (int s = 0; s < kSeries; ++s) {
            chart->AddSeries({3, s + 1, 0});
            auto& ts = chart->MutableSeries(s);
            for (std::int64_t i = 0; i < points; ++i) {
                if (IsGapAt(i)) {
                    ts.AppendGap(kT0 + i * kStepMs);
                } else {
                    ts.Append(kT0 + i * kStepMs, Wave(i, s));
                }
            }
        }
        chart->resize(kSize);
        chart->show();
    }
    double BytesPerPoint() const {
        double bytes = 0, points = 0;
        for (int s = 0; s < chart->SeriesCount(); ++s) {
            bytes += double(chart->Series(s).MemoryBytes());
            points += double(chart->Series(s).Size());
        }
        return bytes / points;
    }
    double Redraw() {
        QElapsedTimer t;
        t.start();
        for (int s = 0; s < chart->SeriesCount(); ++s) {
            chart->MutableSeries(s).Append(kT0 + next * kStepMs, Wave(next, s));
        }
        ++next;
        chart->Refresh();
        prepared = double(t.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents();
        chart->View()->viewport()->repaint();
        return double(t.nsecsElapsed()) / 1e6;
    }
};

struct Peer {
    bench::DecimatingChart chart;
    std::int64_t next;
    double prepared = 0; // of the last redraw: the milliseconds before the paint

    explicit Peer(std::int64_t points)
        : chart(kSeries, QSize(kSize.width(), kSize.height() - 40)), // ours has a tool bar
          next(points) {
        chart.Reserve(std::size_t(points) + 4096);
        for (int s = 0; s < kSeries; ++s) {
            for (std::int64_t i = 0; i < points; ++i) {
                if (!IsGapAt(i)) {
                    chart.Append(s, double(i * kStepMs) / 1000.0, Wave(i, s));
                }
            }
        }
    }
    double BytesPerPoint() const { return chart.BytesPerPoint(); }

    double Redraw() {
        QElapsedTimer t;
        t.start();
        for (int s = 0; s < kSeries; ++s) {
            chart.Append(s, double(next * kStepMs) / 1000.0, Wave(next, s));
        }
        ++next;
        chart.Update();
        prepared = double(t.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents();
        chart.View().viewport()->repaint();
        return double(t.nsecsElapsed()) / 1e6;
    }
};

} // namespace

int main(int argc, char** argv) {
    bench::StartWindowBench(argc, argv, {});
    QApplication app(argc, argv);
    const int redraws = std::max(10, qEnvironmentVariableIntValue("BENCH_CHART_REDRAWS") > 0
                                         ? qEnvironmentVariableIntValue("BENCH_CHART_REDRAWS")
                                         : 200);
    std::printf("bench_view_chart: redraw of a %dx%d chart with %d series (a point every %lld "
                "ms), %d redraws per size and side, interleaved\n",
                kSize.width(), kSize.height(), kSeries, static_cast<long long>(kStepMs), redraws);
    const bool noPeer = qEnvironmentVariableIsSet("BENCH_NOPEER");
    double ours1k = 0, oursPrep1k = 0;
    for (const std::int64_t points :
         {std::int64_t{1'000}, std::int64_t{100'000}, std::int64_t{1'000'000}}) {
        const int only = qEnvironmentVariableIntValue("BENCH_CHART_POINTS");
        if (only > 0 && only != points) {
            continue;
        }
        std::vector<double> ours, peer, oursPrep, peerPrep;
        double oursBytes = 0, peerBytes = 0;
        {
            Ours a(points);
            Peer b(points);
            QCoreApplication::processEvents();
            a.Redraw(); // one warm-up redraw each
            b.Redraw();
            for (int r = 0; r < redraws; ++r) {
                // ours, peer, peer, ours: each side sees the machine in both orders.
                if (r % 2 == 0) {
                    ours.push_back(a.Redraw());
                    oursPrep.push_back(a.prepared);
                }
                if (!noPeer) {
                    peer.push_back(b.Redraw());
                    peerPrep.push_back(b.prepared);
                }
                if (r % 2 != 0) {
                    ours.push_back(a.Redraw());
                    oursPrep.push_back(a.prepared);
                }
            }
            oursBytes = a.BytesPerPoint();
            peerBytes = b.BytesPerPoint();
        }
        if (peer.empty()) {
            peer.push_back(0);
            peerPrep.push_back(0);
        }
        const double om = bench::Median(ours), op = bench::Percentile(ours, 0.99);
        const double pm = bench::Median(peer), pp = bench::Percentile(peer, 0.99);
        if (points == 1'000) {
            ours1k = om;
        }
        std::printf("%d x %lld points:\n", kSeries, static_cast<long long>(points));
        std::printf("  ours                  median %8.2f ms  p99 %8.2f ms  (%zu redraws)  %5.1f "
                    "bytes/point\n",
                    om, op, ours.size(), oursBytes);
        std::printf("  peer (decimating)     median %8.2f ms  p99 %8.2f ms  (%zu redraws)  %5.1f "
                    "bytes/point\n",
                    pm, pp, peer.size(), peerBytes);
        std::printf("  peer / ours: median %.2fx, p99 %.2fx;  ours / ours at 1,000 points: "
                    "median %.2fx\n",
                    pm / om, pp / op, om / ours1k);
        const double oprep = bench::Median(oursPrep), pprep = bench::Median(peerPrep);
        if (points == 1'000) {
            oursPrep1k = oprep;
        }
        std::printf(
            "  of which before the paint (points, axes, paths, lines): ours median %.2f ms (%.2fx "
            "its 1,000-point figure), peer median %.2f ms\n",
            oprep, oprep / oursPrep1k, pprep);
    }
    return 0;
}
