#include "view/trend_plot_layer.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Pixels painted again left of the first change: a lone value's dot reaches 2 px around it.
constexpr int kMargin = 3;

bool Same(const history::PlotPoint& a, const history::PlotPoint& b) {
    return a.T == b.T && a.V == b.V && a.MoveTo == b.MoveTo;
}

std::size_t FirstAtOrAfter(const std::vector<history::PlotPoint>& pts, double t) {
    return static_cast<std::size_t>(
        std::lower_bound(pts.begin(), pts.end(), t,
                         [](const history::PlotPoint& p, double v) { return p.T < v; }) -
        pts.begin());
}

// The time from which the line of `now` may differ from the line of `before` at or after
// `fromMs`: the time of the point before the first point that differs (the segment into it
// changed), -inf when they differ from the start, +inf when they agree.
double FirstChange(const history::DecimatedPath& before, const history::DecimatedPath& now,
                   double fromMs) {
    const auto& a = before.Points;
    const auto& b = now.Points;
    std::size_t i = FirstAtOrAfter(a, fromMs);
    std::size_t j = FirstAtOrAfter(b, fromMs);
    // The point each line comes from into the columns must be the same one.
    if ((i == 0) != (j == 0) || (i > 0 && !Same(a[i - 1], b[j - 1]))) {
        return -kInf;
    }
    while (i < a.size() && j < b.size() && Same(a[i], b[j])) {
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size()) {
        return kInf;
    }
    if (j == 0) {
        return -kInf;
    }
    return b[j - 1].T;
}

} // namespace

void TTrendPlotLayer::Decimate(const std::vector<Line>& lines, double tFrom, double tTo,
                               double width, double height, qreal dpr) {
    const int columns = std::max(1, static_cast<int>(std::floor(width)));
    const double columnMs = std::max(tTo - tFrom, 1e-9) / columns;
    // The columns stay while the view asked for is within a quarter pixel of them in scale
    // and within half a column at its left edge. New columns start 0.4 of a column right of
    // the view's left edge and 0.2 pixels wider than the view in all: so points that arrive
    // at the right end, and a time window that moves on, fall into the columns kept for a
    // while (about half a pixel's worth of time) before they must be laid out anew.
    bool keep = valid_ && columns == columns_ && dpr == dpr_ && columnMs_ > 0 &&
                std::abs(columnMs - columnMs_) * columns / columnMs_ <= 0.25 &&
                std::abs(tFrom - leftMs_) / columnMs_ < 0.5;
    if (!keep) {
        columns_ = columns;
        columnMs_ = columnMs * (1 + 0.2 / columns);
        leftMs_ = tFrom + 0.4 * columnMs_;
    }
    newGrid_ = !keep;
    dpr_ = dpr;
    height_ = height;
    lines_ = lines;
    paths_.resize(lines.size());
    any_ = false;
    minV_ = maxV_ = 0;
    const double right = leftMs_ + columns_ * columnMs_;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        paths_[i] = lines[i].Series->Decimate(leftMs_, right, columns_);
        if (paths_[i].Any) {
            minV_ = any_ ? std::min(minV_, paths_[i].MinV) : paths_[i].MinV;
            maxV_ = any_ ? std::max(maxV_, paths_[i].MaxV) : paths_[i].MaxV;
            any_ = true;
        }
    }
}

void TTrendPlotLayer::Paint(double yMin, double yMax) {
    const QSize size(static_cast<int>(std::ceil(columns_ * dpr_)),
                     static_cast<int>(std::ceil(std::max(height_, 1.0) * dpr_)));
    bool full = !valid_ || newGrid_ || yMin != yMin_ || yMax != yMax_ || image_.size() != size ||
                drawn_.size() != paths_.size();
    for (std::size_t i = 0; !full && i < lines_.size(); ++i) {
        full = lines_[i].Color != drawnLines_[i].Color || lines_[i].Steps != drawnLines_[i].Steps;
    }
    yMin_ = yMin;
    yMax_ = yMax;
    if (full) {
        if (image_.size() != size) {
            image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        }
        image_.setDevicePixelRatio(dpr_);
        image_.fill(Qt::transparent);
        valid_ = true;
        newGrid_ = false;
        PaintFrom(0);
        lastPaint_ = 2;
        lastPaintColumns_ = columns_;
        return;
    }
    double from = kInf;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        from = std::min(from, FirstChange(drawn_[i], paths_[i], leftMs_));
    }
    if (from == kInf) {
        lastPaint_ = 0;
        lastPaintColumns_ = 0;
        return;
    }
    int column = 0;
    if (from != -kInf) {
        column = static_cast<int>(std::floor(std::clamp(X(from), 0.0, double(columns_))));
        column = std::max(0, column - kMargin);
    }
    PaintFrom(column);
    lastPaint_ = 1;
    lastPaintColumns_ = columns_ - column;
}

void TTrendPlotLayer::PaintFrom(int column) {
    QPainter p(&image_);
    const QRectF area(column, 0, columns_ - column + 1, std::max(height_, 1.0));
    if (column > 0) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(area, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.setClipRect(area);
    // Aliased one-pixel lines: the decimated paths put several points in each pixel column,
    // where smoothing adds nothing to see and costs most of the drawing.
    p.setRenderHint(QPainter::Antialiasing, false);
    const double sy = std::max(height_, 1.0) / (yMax_ - yMin_);
    auto Y = [&](double v) { return height_ - (v - yMin_) * sy; };
    const double fromMs = leftMs_ + (column - kMargin) * columnMs_;
    QPolygonF line;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto& pts = paths_[i].Points;
        // A one-pixel cosmetic pen takes the rasteriser's fast line path; a wider pen would
        // be stroked into outlines, many times slower for thousands of points.
        QPen pen(lines_[i].Color, 1);
        pen.setCosmetic(true);
        p.setPen(pen);
        auto flush = [&] {
            if (line.size() == 1) {
                // A value with a gap on each side: a dot.
                p.setPen(QPen(lines_[i].Color, 4, Qt::SolidLine, Qt::RoundCap));
                p.drawPoint(line.front());
                p.setPen(pen);
            } else if (line.size() > 1) {
                p.drawPolyline(line);
            }
            line.clear();
        };
        // From the point before the first one in the columns painted (its segment enters
        // them), or from the start.
        std::size_t k = FirstAtOrAfter(pts, fromMs);
        k = k > 0 ? k - 1 : 0;
        for (; k < pts.size(); ++k) {
            const history::PlotPoint& pt = pts[k];
            if (pt.MoveTo) {
                flush();
            }
            const QPointF q(X(pt.T), Y(pt.V));
            if (lines_[i].Steps && !line.isEmpty()) {
                line.append(QPointF(q.x(), line.back().y()));
            }
            line.append(q);
        }
        flush();
    }
    drawn_ = paths_;
    drawnLines_ = lines_;
}

} // namespace orvane
