// The trend chart's lines as a picture kept between redraws.
//
// The chart refreshes every 40 ms while values come in, and most of a refresh used to be
// drawing the same lines again: with a long history each pixel column holds a vertical run
// of the line, and all of it was painted anew for the few points that had arrived. Here the
// lines are painted into an image once, and a refresh paints only what changed.
//
// The columns: one per whole pixel of the plot's width, each `ColumnMs` milliseconds long
// from `LeftMs`. A refresh keeps the columns of the last one while the view it asks for is
// within a quarter of a pixel of them in scale and half a pixel at the left edge; new columns
// are laid a little wider than the view, so the points that keep arriving at its right end
// land in kept columns. A point is drawn less than a pixel from where an exact mapping of the
// asked view would put it, and the picture of the columns that did not change stays as it
// was. Any other change (the size, the value range, the series, the view moved on by more
// than that) paints everything again.

// What changed: each series is decimated to the columns on every refresh (cheap: its cost
// follows the width, see history::TrendSeries) and the new path is compared with the one in
// the picture. The picture is cleared and painted again from a few pixels before the first
// point that differs to the right edge, over every series (they overlap). So the picture is
// always the one a full paint of the current paths gives.
//
// Window thread only (QImage and QPainter, no widget).
#pragma once

#include "history/trend_series.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <vector>

namespace orvane {

class TTrendPlotLayer {
public:
    struct Line {
        const history::TrendSeries* Series = nullptr;
        QColor Color;
        bool Steps = false; // drawn as 0/1 steps (coils and discrete inputs)
    };

    // Step 1: the columns for a view of [tFrom, tTo] over a plot `width` x `height` pixels
    // (device independent) at `dpr` device pixels each, and each line decimated to them.
    void Decimate(const std::vector<Line>& lines, double tFrom, double tTo, double width,
                  double height, qreal dpr);
    // The extremes of the values in the columns, as of the last Decimate.
    bool Any() const { return any_; }
    double MinV() const { return minV_; }
    double MaxV() const { return maxV_; }

    // Step 2: the picture for the value range [yMin, yMax] (bottom to top of the plot).
    void Paint(double yMin, double yMax);
    // The picture: `Columns()` pixels wide (device independent), its left edge at LeftMs.
    const QImage& Image() const { return image_; }

    double LeftMs() const { return leftMs_; }
    double ColumnMs() const { return columnMs_; }
    int Columns() const { return columns_; }
    // What the last Paint did: 0 nothing, 1 a part from the right edge, 2 everything.
    int LastPaintKind() const { return lastPaint_; }
    // The columns the last Paint drew again (all of them for a full paint).
    int LastPaintColumns() const { return lastPaintColumns_; }
    // Forget the picture: the next Paint draws everything.
    void Invalidate() { valid_ = false; }

private:
    double X(double t) const { return (t - leftMs_) / columnMs_; }
    void PaintFrom(int column);

    std::vector<Line> lines_;
    std::vector<history::DecimatedPath> paths_; // as decimated by the last Decimate
    std::vector<history::DecimatedPath> drawn_; // as in the picture
    std::vector<Line> drawnLines_;              // the lines as in the picture
    QImage image_;
    bool valid_ = false;
    double leftMs_ = 0, columnMs_ = 1;
    int columns_ = 0;
    bool newGrid_ = true;
    double height_ = 0;
    qreal dpr_ = 1;
    double yMin_ = 0, yMax_ = 1;
    bool any_ = false;
    double minV_ = 0, maxV_ = 0;
    int lastPaint_ = 0;
    int lastPaintColumns_ = 0;
};

} // namespace orvane
