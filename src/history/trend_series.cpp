#include "history/trend_series.h"

#include <algorithm>

namespace orvane::history {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint16_t kNone = 0xFFFF;
constexpr double kNarrow = 32; // a leaf under 1/32 of a column is taken whole
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();
} // namespace

// The lowest and highest value of a stretch and their positions (offsets in a chunk, or
// indices in the series). Ties keep the earlier point.
template <class I> struct TrendSeries::Ext {
    double lo = kInf, hi = -kInf;
    I loI = 0, hiI = 0;

    bool Any() const { return lo <= hi; }
    void Add(double v, std::size_t i) {
        if (v < lo) {
            lo = v;
            loI = static_cast<I>(i);
        }
        if (v > hi) {
            hi = v;
            hiI = static_cast<I>(i);
        }
    }
    void Merge(const Ext& o) {
        if (o.lo < lo) {
            lo = o.lo;
            loI = o.loI;
        }
        if (o.hi > hi) {
            hi = o.hi;
            hiI = o.hiI;
        }
    }
};

// A summary of the points [start, start + span) of a chunk (offsets in the chunk).
struct TrendSeries::Node {
    std::uint32_t t0 = 0, t1 = 0; // times of the first and last point, after the chunk's base
    std::uint16_t firstGap = kNone, lastGap = kNone;
    Ext<std::uint16_t> head, mid, tail; // before the first gap, between them, after the last

    void Add(bool first, std::uint32_t dt, double v, std::size_t offset) {
        if (first) {
            t0 = dt;
        }
        t1 = dt;
        if (!std::isnan(v)) {
            (firstGap == kNone ? head : tail).Add(v, offset);
        } else if (firstGap == kNone) {
            firstGap = lastGap = static_cast<std::uint16_t>(offset);
        } else {
            mid.Merge(tail);
            tail = {};
            lastGap = static_cast<std::uint16_t>(offset);
        }
    }
};

// A summary of kLeaf points of a chunk: the times of its first and last point, whether a gap
// is among them, and the extremes of its values (offsets in the chunk).
struct TrendSeries::Leaf {
    std::uint32_t t0 = 0, t1 = 0;
    Ext<std::uint16_t> ext;
    bool gap = false;

    void Add(bool first, std::uint32_t dt, double v, std::size_t offset) {
        if (first) {
            t0 = dt;
        }
        t1 = dt;
        if (std::isnan(v)) {
            gap = true;
        } else {
            ext.Add(v, offset);
        }
    }
};

struct TrendSeries::Chunk {
    std::int64_t base = 0;   // time of the first point
    std::uint64_t start = 0; // sequence number of the first point
    std::uint32_t count = 0;
    std::uint32_t dt[kChunk]; // times after base
    double v[kChunk];
    Leaf leaf[kChunk / kLeaf];
    Node group[kChunk / kGroup];
    Node all;

    void Reset(std::int64_t b, std::uint64_t s) {
        base = b;
        start = s;
        count = 0;
        std::fill(std::begin(leaf), std::end(leaf), Leaf{});
        std::fill(std::begin(group), std::end(group), Node{});
        all = Node{};
    }
    void Push(std::int64_t t, double value) {
        const std::size_t o = count++;
        const auto d = static_cast<std::uint32_t>(t - base);
        dt[o] = d;
        v[o] = value;
        leaf[o / kLeaf].Add(o % kLeaf == 0, d, value, o);
        group[o / kGroup].Add(o % kGroup == 0, d, value, o);
        all.Add(o == 0, d, value, o);
    }
};

TrendSeries::TrendSeries(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, kGroup)) {}
TrendSeries::~TrendSeries() = default;
TrendSeries::TrendSeries(TrendSeries&&) = default;
TrendSeries& TrendSeries::operator=(TrendSeries&&) = default;

void TrendSeries::Append(std::int64_t tMs, double value) {
    if (std::isnan(value)) {
        AppendGap(tMs);
        return;
    }
    Push(tMs, value);
}

void TrendSeries::AppendGap(std::int64_t tMs) {
    if (size_ == 0 || lastIsGap_) {
        return; // nothing to break yet, or already broken
    }
    Push(tMs, kNaN);
}

void TrendSeries::Clear() {
    chunks_.clear();
    spare_.reset();
    size_ = 0;
    head_ = 0;
    lastT_ = 0;
    lastIsGap_ = false;
    shortChunks_ = 0;
}

void TrendSeries::Push(std::int64_t tMs, double value) {
    if (size_ > 0 && tMs < lastT_) {
        tMs = lastT_;
    }
    Chunk* c = chunks_.empty() ? nullptr : chunks_.back().get();
    if (c == nullptr || c->count == kChunk || tMs - c->base > kMaxOffset) {
        if (c != nullptr && c->count < kChunk) {
            ++shortChunks_;
        }
        std::unique_ptr<Chunk> next = std::move(spare_);
        if (!next) {
            next = std::make_unique<Chunk>();
        }
        next->Reset(tMs, head_ + size_);
        chunks_.push_back(std::move(next));
        c = chunks_.back().get();
    }
    c->Push(tMs, value);
    ++size_;
    lastT_ = tMs;
    lastIsGap_ = std::isnan(value);
    // The oldest chunk goes when the rest still hold the capacity.
    while (chunks_.size() > 1 && size_ - chunks_.front()->count >= capacity_) {
        std::unique_ptr<Chunk> old = std::move(chunks_.front());
        chunks_.pop_front();
        size_ -= old->count;
        head_ += old->count;
        if (old->count < kChunk) {
            --shortChunks_;
        }
        spare_ = std::move(old);
    }
}

std::size_t TrendSeries::StartOf(const Chunk& c) const {
    return static_cast<std::size_t>(c.start - head_);
}

std::size_t TrendSeries::ChunkIndexOf(std::size_t i) const {
    if (shortChunks_ == 0) {
        return i / kChunk; // the first chunk starts at index 0 and all before the last are full
    }
    const std::uint64_t seq = head_ + i;
    const auto it = std::partition_point(chunks_.begin(), chunks_.end(),
                                         [&](const auto& c) { return c->start + c->count <= seq; });
    return static_cast<std::size_t>(it - chunks_.begin());
}

const TrendSeries::Chunk& TrendSeries::ChunkOf(std::size_t i, std::size_t* offset) const {
    const Chunk& c = *chunks_[ChunkIndexOf(i)];
    *offset = i - StartOf(c);
    return c;
}

std::int64_t TrendSeries::TimeAt(std::size_t i) const {
    std::size_t o = 0;
    const Chunk& c = ChunkOf(i, &o);
    return c.base + c.dt[o];
}

double TrendSeries::ValueAt(std::size_t i) const {
    std::size_t o = 0;
    const Chunk& c = ChunkOf(i, &o);
    return c.v[o];
}

std::size_t TrendSeries::MemoryBytes() const {
    return (chunks_.size() + (spare_ ? 1 : 0)) * sizeof(Chunk) +
           chunks_.size() * sizeof(std::unique_ptr<Chunk>);
}

std::size_t TrendSeries::LowerBound(double t) const {
    // First point whose time is not before t: the chunk whose last time is not before t,
    // then the point in it.
    const auto it = std::partition_point(chunks_.begin(), chunks_.end(), [&](const auto& c) {
        return static_cast<double>(c->base + c->dt[c->count - 1]) < t;
    });
    if (it == chunks_.end()) {
        return size_;
    }
    const Chunk& c = **it;
    const std::uint32_t* p = std::partition_point(
        c.dt, c.dt + c.count, [&](std::uint32_t d) { return static_cast<double>(c.base + d) < t; });
    return StartOf(c) + static_cast<std::size_t>(p - c.dt);
}

// One decimation: the pass forward through the summaries and points of [lo, hi), the column
// being filled, and the path made so far.
struct TrendSeries::Walk {
    Walk(const TrendSeries& series, double from, double to, int cols, std::size_t l, std::size_t h)
        : s(series), tFrom(from), tTo(to), width(std::max(to - from, 1.0) / cols), columns(cols),
          lo(l), hi(h) {}

    const TrendSeries& s;
    double tFrom, tTo, width;
    long columns;
    std::size_t lo, hi;
    DecimatedPath out;

    // The column being filled: -1 for the neighbour before the plot, `columns` for the one
    // after it. Every time of [colFrom, colTo) lies in it.
    long col = std::numeric_limits<long>::min();
    double colFrom = 0, colTo = 0;

    // What the column holds: its first and last point, its first and last gap, and the
    // extremes before, between and after them (indices in the series).
    bool any = false, gap = false;
    std::size_t first = 0, last = 0, firstGap = 0, lastGap = 0;
    Ext<std::size_t> head, mid, tail;
    bool broken = true; // the next point drawn starts a new line

    long ColumnOf(double t) const {
        if (t < tFrom) {
            return -1;
        }
        if (t > tTo) {
            return columns;
        }
        return std::min<long>(columns - 1, static_cast<long>((t - tFrom) / width));
    }

    // The first whole millisecond after the times of column c. Times are whole milliseconds,
    // and the column of a time only grows with the time, so the edge found this way agrees
    // with ColumnOf for every point.
    double EdgeAfter(long c) const {
        if (c < 0) {
            return std::ceil(tFrom);
        }
        if (c >= columns) {
            return kInf;
        }
        double e =
            c == columns - 1 ? std::floor(tTo) + 1 : std::ceil(tFrom + double(c + 1) * width);
        while (e - 1 >= tFrom && ColumnOf(e - 1) > c) {
            e -= 1;
        }
        while (ColumnOf(e) <= c) {
            e += 1;
        }
        return e;
    }

    // Enters the column of t. The pass only goes forward in time, so t starts the range known
    // to lie in the column.
    void Locate(double t) {
        if (t >= colFrom && t < colTo) {
            return;
        }
        const long c = ColumnOf(t);
        if (c != col) {
            if (col != std::numeric_limits<long>::min()) {
                Finish();
            }
            col = c;
        }
        colFrom = t;
        colTo = EdgeAfter(c);
    }

    void Begin(std::size_t i) {
        if (!any) {
            any = true;
            first = i;
        }
    }
    void AddPoint(std::size_t i, double v) {
        Begin(i);
        last = i;
        if (!std::isnan(v)) {
            (gap ? tail : head).Add(v, i);
        } else if (!gap) {
            gap = true;
            firstGap = lastGap = i;
        } else {
            mid.Merge(tail);
            tail = {};
            lastGap = i;
        }
    }
    static Ext<std::size_t> Shifted(const Ext<std::uint16_t>& e, std::size_t by) {
        Ext<std::size_t> r;
        r.lo = e.lo;
        r.hi = e.hi;
        r.loI = by + e.loI;
        r.hiI = by + e.hiI;
        return r;
    }
    // A summary of the points [base + from, base + to) (base: the chunk's first index).
    void AddNode(const Node& n, std::size_t base, std::size_t from, std::size_t to) {
        Begin(base + from);
        last = base + to - 1;
        if (n.firstGap == kNone) {
            (gap ? tail : head).Merge(Shifted(n.head, base));
        } else if (!gap) {
            head.Merge(Shifted(n.head, base));
            mid = Shifted(n.mid, base);
            tail = Shifted(n.tail, base);
            gap = true;
            firstGap = base + n.firstGap;
            lastGap = base + n.lastGap;
        } else {
            mid.Merge(tail);
            mid.Merge(Shifted(n.head, base));
            mid.Merge(Shifted(n.mid, base));
            tail = Shifted(n.tail, base);
            lastGap = base + n.lastGap;
        }
    }

    // The points drawn, by index: their times (and the values of first and last points) are
    // read afterwards in one pass (Resolve), as reading them here would wait on memory for
    // each of them in turn.
    std::vector<std::size_t> at;
    void Emit(std::size_t i, double v, bool moveTo) {
        at.push_back(i);
        out.Points.push_back({0, v, moveTo});
    }
    void Resolve() {
        constexpr std::size_t kAhead = 16;
        const std::size_t n = at.size();
        auto locate = [&](std::size_t i, std::size_t* o) -> const Chunk& {
            return s.ChunkOf(i, o);
        };
        for (std::size_t j = 0; j < n; ++j) {
            if (j + kAhead < n) {
                std::size_t o = 0;
                const Chunk& c = locate(at[j + kAhead], &o);
                __builtin_prefetch(&c.dt[o]);
                __builtin_prefetch(&c.v[o]);
            }
            std::size_t o = 0;
            const Chunk& c = locate(at[j], &o);
            PlotPoint& p = out.Points[j];
            p.T = static_cast<double>(c.base + c.dt[o]);
            if (std::isnan(p.V)) {
                p.V = c.v[o];
            }
        }
    }
    // A stretch without gap from point f to point l: its first, lowest, highest and last point
    // in time order, each once.
    void EmitRun(std::size_t f, const Ext<std::size_t>& e, std::size_t l, bool moveTo) {
        if (!e.Any()) {
            return;
        }
        if (!out.Any) {
            out.Any = true;
            out.MinV = e.lo;
            out.MaxV = e.hi;
        } else {
            out.MinV = std::min(out.MinV, e.lo);
            out.MaxV = std::max(out.MaxV, e.hi);
        }
        const bool loFirst = e.loI <= e.hiI;
        const std::size_t idx[4] = {f, loFirst ? e.loI : e.hiI, loFirst ? e.hiI : e.loI, l};
        std::size_t prev = std::numeric_limits<std::size_t>::max();
        bool start = moveTo;
        for (std::size_t i : idx) {
            if (i == prev) {
                continue;
            }
            const double v = i == e.loI ? e.lo : i == e.hiI ? e.hi : kNaN; // read in Resolve
            Emit(i, v, start);
            start = false;
            prev = i;
        }
    }
    void Finish() {
        if (!gap) {
            EmitRun(first, head, last, broken);
            broken = broken && !head.Any();
        } else {
            EmitRun(first, head, firstGap - 1, broken);
            EmitRun(firstGap + 1, mid, lastGap - 1, true);
            EmitRun(lastGap + 1, tail, last, true);
            broken = !tail.Any();
        }
        any = gap = false;
        head = mid = tail = {};
    }

    // The points [base + from, base + to) without a gap, all in the current column.
    void AddRun(const Chunk& c, std::size_t base, std::size_t from, std::size_t to) {
        Ext<std::size_t> e;
        double lo = c.v[from], hi = lo;
        std::size_t loI = from, hiI = from;
        for (std::size_t o = from + 1; o < to; ++o) {
            const double v = c.v[o];
            if (v < lo) {
                lo = v;
                loI = o;
            }
            if (v > hi) {
                hi = v;
                hiI = o;
            }
        }
        e.lo = lo;
        e.hi = hi;
        e.loI = base + loI;
        e.hiI = base + hiI;
        Begin(base + from);
        last = base + to - 1;
        (gap ? tail : head).Merge(e);
    }
    // The points [from, to) of a chunk (offsets), a column's stretch at a time.
    void Points(const Chunk& c, std::size_t base, std::size_t from, std::size_t to, bool gaps) {
        std::size_t o = from;
        while (o < to) {
            Locate(static_cast<double>(c.base + c.dt[o]));
            std::size_t e = o + 1;
            if (std::isinf(colTo)) {
                e = to;
            } else {
                const auto limit = static_cast<std::int64_t>(colTo) - c.base;
                while (e < to && static_cast<std::int64_t>(c.dt[e]) < limit) {
                    ++e;
                }
            }
            if (gaps) {
                for (; o < e; ++o) {
                    AddPoint(base + o, c.v[o]);
                }
            } else {
                AddRun(c, base, o, e);
            }
            o = e;
        }
    }
    // Whether the summary of [base + from, base + to) with times t0, t1 (after the chunk's
    // base) can be taken whole: all of it in [lo, hi) and in one column, which it enters.
    bool Whole(const Chunk& c, std::size_t base, std::size_t from, std::size_t to, std::uint32_t t0,
               std::uint32_t t1) {
        if (base + from < lo || base + to > hi) {
            return false;
        }
        Locate(static_cast<double>(c.base + t0));
        return static_cast<double>(c.base + t1) < colTo;
    }
    std::size_t ClampFrom(std::size_t base, std::size_t from) const {
        return std::max(from, lo > base ? lo - base : 0);
    }
    void VisitLeaf(const Chunk& c, std::size_t base, std::size_t k, std::size_t to) {
        const Leaf& n = c.leaf[k];
        const std::size_t from = k * kLeaf;
        // A leaf far narrower than a pixel column that straddles an edge goes whole to the
        // column of its first point: its points are still drawn at their own times, less than
        // 1/32 pixel from where they belong.
        const bool take = !n.gap && (Whole(c, base, from, to, n.t0, n.t1) ||
                                     (base + from >= lo && base + to <= hi &&
                                      double(n.t1 - n.t0) * kNarrow < width));
        if (take) {
            Begin(base + from);
            last = base + to - 1;
            (gap ? tail : head).Merge(Shifted(n.ext, base));
            return;
        }
        Points(c, base, ClampFrom(base, from), std::min(to, hi - base), n.gap);
    }
    // The points [from, to) of the chunk (offsets) that `n` summarises: the whole chunk
    // (level 2) or kGroup points (level 1).
    void Visit(const Chunk& c, const Node& n, int level, std::size_t from, std::size_t to) {
        const std::size_t base = s.StartOf(c);
        if (Whole(c, base, from, to, n.t0, n.t1)) {
            AddNode(n, base, from, to);
            return;
        }
        const std::size_t a = ClampFrom(base, from);
        const std::size_t b = std::min(to, hi - base);
        const std::size_t span = level == 2 ? kGroup : kLeaf;
        for (std::size_t k = a / span; k * span < b; ++k) {
            const std::size_t kTo = std::min(to, (k + 1) * span);
            if (level == 2) {
                Visit(c, c.group[k], 1, k * span, kTo);
                continue;
            }
            // Most leaves of an opened group lie in the column being filled.
            const Leaf& n = c.leaf[k];
            const double t0 = static_cast<double>(c.base + n.t0);
            const double t1 = static_cast<double>(c.base + n.t1);
            if (!n.gap && t0 >= colFrom && t1 < colTo && base + k * span >= lo &&
                base + kTo <= hi) {
                Begin(base + k * span);
                last = base + kTo - 1;
                (gap ? tail : head).Merge(Shifted(n.ext, base));
                continue;
            }
            VisitLeaf(c, base, k, kTo);
        }
    }
};

DecimatedPath TrendSeries::Decimate(double tFrom, double tTo, int columns) const {
    if (size_ == 0 || columns <= 0 || !(tTo >= tFrom)) {
        return {};
    }
    std::size_t lo = LowerBound(tFrom);
    std::size_t hi = LowerBound(std::nextafter(tTo, kInf));
    // One neighbour on each side, so the line leaves the plot at its edges.
    if (lo > 0) {
        --lo;
    }
    if (hi < size_) {
        ++hi;
    }
    if (lo >= hi) {
        return {};
    }
    Walk w(*this, tFrom, tTo, columns, lo, hi);
    w.out.Points.reserve(static_cast<std::size_t>(columns) * 4 + 8);
    w.at.reserve(static_cast<std::size_t>(columns) * 4 + 8);
    for (std::size_t k = ChunkIndexOf(lo); k < chunks_.size(); ++k) {
        const Chunk& c = *chunks_[k];
        if (StartOf(c) >= hi) {
            break;
        }
        w.Visit(c, c.all, 2, 0, c.count);
    }
    if (w.any) {
        w.Finish();
    }
    w.Resolve();
    return std::move(w.out);
}

} // namespace orvane::history
