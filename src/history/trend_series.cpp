#include "history/trend_series.h"

#include <algorithm>

namespace orvane::history {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

// A stretch of values without a gap inside one column: its first, lowest, highest and last
// point, with their times.
struct TrendSeries::Run {
    struct P {
        double t, v;
    };
    bool any = false;
    P first{}, last{}, min{}, max{};

    void Add(double t, double v) {
        if (!any) {
            any = true;
            first = last = min = max = P{t, v};
            return;
        }
        last = P{t, v};
        if (v < min.v) {
            min = last;
        }
        if (v > max.v) {
            max = last;
        }
    }
    void AddSpan(P f, P l, P lo, P hi) {
        if (!any) {
            any = true;
            first = f;
            last = l;
            min = lo;
            max = hi;
            return;
        }
        last = l;
        if (lo.v < min.v) {
            min = lo;
        }
        if (hi.v > max.v) {
            max = hi;
        }
    }
    void Merge(const Run& o) {
        if (o.any) {
            AddSpan(o.first, o.last, o.min, o.max);
        }
    }
};

TrendSeries::TrendSeries(std::size_t capacity) {
    capacity_ = std::max<std::size_t>(capacity, kBlock * 8);
    capacity_ = (capacity_ + kBlock - 1) / kBlock * kBlock;
    dropStep_ = std::max<std::size_t>(capacity_ / 8 / kBlock, 1) * kBlock;
}

void TrendSeries::Append(std::int64_t tMs, double value) {
    if (std::isnan(value)) {
        AppendGap(tMs);
        return;
    }
    Push(tMs, value);
}

void TrendSeries::AppendGap(std::int64_t tMs) {
    if (!v_.empty() && std::isnan(v_.back())) {
        return;
    }
    if (v_.empty()) {
        return; // nothing to break yet
    }
    Push(tMs, kNaN);
}

void TrendSeries::Clear() {
    t_.clear();
    v_.clear();
    blocks_.clear();
}

void TrendSeries::Push(std::int64_t tMs, double value) {
    if (!t_.empty() && tMs < t_.back()) {
        tMs = t_.back();
    }
    if (t_.size() >= capacity_ + dropStep_) {
        Drop();
    }
    const std::size_t i = t_.size();
    t_.push_back(tMs);
    v_.push_back(value);
    const double t = static_cast<double>(tMs);
    if (i % kBlock == 0) {
        blocks_.emplace_back();
        blocks_.back().first = {t, value};
    }
    Block& b = blocks_.back();
    ++b.count;
    b.last = {t, value};
    if (std::isnan(value)) {
        ++b.gaps;
        return;
    }
    if (value < b.min.v) {
        b.min = {t, value};
    }
    if (value > b.max.v) {
        b.max = {t, value};
    }
}

void TrendSeries::Drop() {
    const auto n = static_cast<std::ptrdiff_t>(dropStep_);
    t_.erase(t_.begin(), t_.begin() + n);
    v_.erase(v_.begin(), v_.begin() + n);
    blocks_.erase(blocks_.begin(), blocks_.begin() + n / static_cast<std::ptrdiff_t>(kBlock));
}

std::size_t TrendSeries::LowerBound(double t) const {
    // First point whose time is not before t.
    auto it = std::lower_bound(t_.begin(), t_.end(), t,
                               [](std::int64_t a, double b) { return static_cast<double>(a) < b; });
    return static_cast<std::size_t>(it - t_.begin());
}

DecimatedPath TrendSeries::Decimate(double tFrom, double tTo, int columns) const {
    DecimatedPath out;
    if (t_.empty() || columns <= 0 || !(tTo >= tFrom)) {
        return out;
    }
    std::size_t lo = LowerBound(tFrom);
    std::size_t hi = LowerBound(std::nextafter(tTo, std::numeric_limits<double>::infinity()));
    // One neighbour on each side, so the line leaves the plot at its edges.
    if (lo > 0) {
        --lo;
    }
    if (hi < t_.size()) {
        ++hi;
    }
    if (lo >= hi) {
        return out;
    }
    out.Points.reserve(static_cast<std::size_t>(columns) * 4 + 8);
    bool broken = true; // the next point starts a new line
    auto emit = [&](const Run::P& p, bool moveTo) {
        if (!out.Any) {
            out.Any = true;
            out.MinV = out.MaxV = p.v;
        } else {
            out.MinV = std::min(out.MinV, p.v);
            out.MaxV = std::max(out.MaxV, p.v);
        }
        out.Points.push_back({p.t, p.v, moveTo});
    };
    auto emitRun = [&](const Run& r, bool moveTo) {
        if (!r.any) {
            return;
        }
        // In time order; the lowest and the highest point may be the first or the last.
        const bool minFirst = r.min.t <= r.max.t;
        const Run::P pts[4] = {r.first, minFirst ? r.min : r.max, minFirst ? r.max : r.min, r.last};
        const Run::P* prev = nullptr;
        bool first = true;
        for (const Run::P& p : pts) {
            if (prev != nullptr && p.t == prev->t && p.v == prev->v) {
                continue;
            }
            emit(p, first && moveTo);
            first = false;
            prev = &p;
        }
    };

    // Column of a time: -1 for the neighbour before the plot, `columns` for the one after it.
    const double width = std::max(tTo - tFrom, 1.0) / columns;
    auto columnOf = [&](double t) -> long {
        if (t < tFrom) {
            return -1;
        }
        if (t > tTo) {
            return columns;
        }
        return std::min<long>(columns - 1, static_cast<long>((t - tFrom) / width));
    };

    // One pass forward through the blocks, so memory is read in order: a block that lies in
    // one column without a gap adds its summary; any other block is read point by point.
    long col = std::numeric_limits<long>::min();
    Run cur, head, mid;
    bool gap = false;
    auto finish = [&] {
        if (!gap) {
            emitRun(cur, broken);
            broken = broken && !cur.any;
        } else {
            emitRun(head, broken);
            if (mid.any) {
                emitRun(mid, true);
            }
            emitRun(cur, true);
            broken = !cur.any;
        }
        cur = Run{};
        head = Run{};
        mid = Run{};
        gap = false;
    };
    auto enter = [&](long c) {
        if (c != col) {
            if (col != std::numeric_limits<long>::min()) {
                finish();
            }
            col = c;
        }
    };
    // The column of a time, entered. A division per point or block would cost more than the
    // rest of the pass: the current column's edges are compared instead, and the column is
    // computed only when one is crossed.
    double colFrom = 0, colTo = 0;
    const double inf = std::numeric_limits<double>::infinity();
    auto locate = [&](double t) {
        if (t >= colFrom && t < colTo) {
            return;
        }
        const long c = columnOf(t);
        enter(c);
        colFrom = c < 0          ? -inf
                  : c >= columns ? std::nextafter(tTo, inf)
                                 : tFrom + double(c) * width;
        colTo = c < 0              ? tFrom
                : c >= columns     ? inf
                : c == columns - 1 ? std::nextafter(tTo, inf)
                                   : tFrom + double(c + 1) * width;
    };
    // With many points per pixel column, a whole block goes to the column of its first point:
    // its points lie within a small part of a pixel of that column, and the pass then reads
    // only the block summaries, in order, instead of the points at every column edge.
    const bool dense = hi - lo >= static_cast<std::size_t>(columns) * 8 * kBlock;
    std::size_t i = lo;
    while (i < hi) {
        const std::size_t bi = i / kBlock;
        const Block& b = blocks_[bi];
        const std::size_t bStart = bi * kBlock;
        const std::size_t bEnd = bStart + b.count;
        if (i == bStart && bEnd <= hi && b.gaps == 0) {
            locate(b.first.t);
            if (dense || b.last.t < colTo) {
                cur.AddSpan({b.first.t, b.first.v}, {b.last.t, b.last.v}, {b.min.t, b.min.v},
                            {b.max.t, b.max.v});
                i = bEnd;
                continue;
            }
        }
        const std::size_t stop = std::min(hi, bEnd);
        for (; i < stop; ++i) {
            const double t = static_cast<double>(t_[i]);
            locate(t);
            const double v = v_[i];
            if (std::isnan(v)) {
                if (!gap) {
                    head = cur;
                    gap = true;
                } else {
                    mid.Merge(cur);
                }
                cur = Run{};
            } else {
                cur.Add(t, v);
            }
        }
    }
    finish();
    return out;
}

} // namespace orvane::history
