#include "history/trend_series.h"

#include <algorithm>

namespace orvane::history {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

struct TrendSeries::Run {
    bool any = false;
    std::size_t first = 0, last = 0, minAt = 0, maxAt = 0;
    double min = 0, max = 0;

    void Add(std::size_t i, double v) {
        if (!any) {
            any = true;
            first = last = minAt = maxAt = i;
            min = max = v;
            return;
        }
        last = i;
        if (v < min) {
            min = v;
            minAt = i;
        }
        if (v > max) {
            max = v;
            maxAt = i;
        }
    }
    // A stretch [a, b] with no gap whose lowest and highest values are known.
    void AddSpan(std::size_t a, std::size_t b, double lo, std::size_t loAt, double hi,
                 std::size_t hiAt) {
        if (!any) {
            any = true;
            first = a;
            last = b;
            min = lo;
            minAt = loAt;
            max = hi;
            maxAt = hiAt;
            return;
        }
        last = b;
        if (lo < min) {
            min = lo;
            minAt = loAt;
        }
        if (hi > max) {
            max = hi;
            maxAt = hiAt;
        }
    }
    void Merge(const Run& o) {
        if (o.any) {
            AddSpan(o.first, o.last, o.min, o.minAt, o.max, o.maxAt);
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
    if (i % kBlock == 0) {
        blocks_.emplace_back();
    }
    Block& b = blocks_.back();
    const auto off = static_cast<std::uint32_t>(i % kBlock);
    ++b.count;
    if (std::isnan(value)) {
        ++b.gaps;
        return;
    }
    if (value < b.min) {
        b.min = value;
        b.minAt = off;
    }
    if (value > b.max) {
        b.max = value;
        b.maxAt = off;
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

// Points [from, to) of one column: `cur` collects the values since the last gap, `head` the
// values before the column's first gap, `mid` those between its first and last gap.
void TrendSeries::Scan(std::size_t from, std::size_t to, Run& cur, Run& head, Run& mid,
                       bool& gap) const {
    auto onGap = [&] {
        if (!gap) {
            head = cur;
            gap = true;
        } else {
            mid.Merge(cur);
        }
        cur = Run{};
    };
    std::size_t i = from;
    while (i < to) {
        const std::size_t bi = i / kBlock;
        const std::size_t bStart = bi * kBlock;
        const std::size_t bEnd = bStart + blocks_[bi].count;
        if (i == bStart && bEnd <= to && blocks_[bi].gaps == 0) {
            const Block& b = blocks_[bi];
            cur.AddSpan(bStart, bEnd - 1, b.min, bStart + b.minAt, b.max, bStart + b.maxAt);
            i = bEnd;
            continue;
        }
        const std::size_t stop = std::min(to, bEnd);
        for (; i < stop; ++i) {
            const double v = v_[i];
            if (std::isnan(v)) {
                onGap();
            } else {
                cur.Add(i, v);
            }
        }
    }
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
    auto emit = [&](std::size_t i, bool moveTo) {
        const double v = v_[i];
        if (!out.Any) {
            out.Any = true;
            out.MinV = out.MaxV = v;
        } else {
            out.MinV = std::min(out.MinV, v);
            out.MaxV = std::max(out.MaxV, v);
        }
        out.Points.push_back({static_cast<double>(t_[i]), v, moveTo});
    };
    auto emitRun = [&](const Run& r, bool moveTo) {
        if (!r.any) {
            return;
        }
        std::size_t idx[4] = {r.first, std::min(r.minAt, r.maxAt), std::max(r.minAt, r.maxAt),
                              r.last};
        std::size_t prev = static_cast<std::size_t>(-1);
        bool first = true;
        for (std::size_t i : idx) {
            if (i == prev) {
                continue;
            }
            emit(i, first && moveTo);
            first = false;
            prev = i;
        }
    };

    const double width = std::max(tTo - tFrom, 1.0) / columns;
    std::size_t i = lo;
    // The neighbour before the plot and the one after it form columns of their own.
    while (i < hi) {
        std::size_t end;
        const double t = static_cast<double>(t_[i]);
        if (t < tFrom) {
            end = std::min(LowerBound(tFrom), hi);
        } else if (t > tTo) {
            end = hi;
        } else {
            const double c = std::floor((t - tFrom) / width);
            end = std::min(LowerBound(tFrom + (c + 1) * width), hi);
        }
        if (end <= i) {
            end = i + 1;
        }
        Run cur, head, mid;
        bool gap = false;
        Scan(i, end, cur, head, mid, gap);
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
        i = end;
    }
    return out;
}

} // namespace orvane::history
