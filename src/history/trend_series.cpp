#include "history/trend_series.h"

#include <algorithm>

namespace orvane::history {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint16_t kNone = 0xFFFF;
constexpr double kNarrow = 8; // a leaf under 1/8 of a column is taken whole
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();
} // namespace

// The lowest and highest value of a stretch with their times and positions: in a summary,
// times after the chunk's base and offsets in the chunk (T, I); in a decimation, times and
// indices in the series. Ties keep the earlier point.
template <class T, class I> struct TrendSeries::Ext {
    double lo = kInf, hi = -kInf;
    T loT = 0, hiT = 0;
    I loI = 0, hiI = 0;

    bool Any() const { return lo <= hi; }
    void Add(double v, T t, std::size_t i) {
        if (v < lo) {
            lo = v;
            loT = t;
            loI = static_cast<I>(i);
        }
        if (v > hi) {
            hi = v;
            hiT = t;
            hiI = static_cast<I>(i);
        }
    }
    void Merge(const Ext& o) {
        if (o.lo < lo) {
            lo = o.lo;
            loT = o.loT;
            loI = o.loI;
        }
        if (o.hi > hi) {
            hi = o.hi;
            hiT = o.hiT;
            hiI = o.hiI;
        }
    }
};

// A summary of the points [start, start + span) of a chunk: its first and last point (the
// value NaN for a gap), its first and last gap (offsets in the chunk), and the extremes before
// the first gap, between the first and the last, and after the last.
struct TrendSeries::Node {
    std::uint32_t t0 = 0, t1 = 0; // after the chunk's base
    double v0 = 0, v1 = 0;
    std::uint16_t firstGap = kNone, lastGap = kNone;
    Ext<std::uint32_t, std::uint16_t> head, mid, tail;

    void Add(bool first, std::uint32_t dt, double v, std::size_t offset) {
        if (first) {
            t0 = dt;
            v0 = v;
        }
        t1 = dt;
        v1 = v;
        if (!std::isnan(v)) {
            (firstGap == kNone ? head : tail).Add(v, dt, offset);
        } else if (firstGap == kNone) {
            firstGap = lastGap = static_cast<std::uint16_t>(offset);
        } else {
            mid.Merge(tail);
            tail = {};
            lastGap = static_cast<std::uint16_t>(offset);
        }
    }
};

// A summary of kLeaf points of a chunk: its first and last point, whether a gap is among them,
// and the extremes of its values.
struct TrendSeries::Leaf {
    std::uint32_t t0 = 0, t1 = 0;
    double v0 = 0, v1 = 0;
    Ext<std::uint32_t, std::uint16_t> ext;
    bool gap = false;

    void Add(bool first, std::uint32_t dt, double v, std::size_t offset) {
        if (first) {
            t0 = dt;
            v0 = v;
        }
        t1 = dt;
        v1 = v;
        if (std::isnan(v)) {
            gap = true;
        } else {
            ext.Add(v, dt, offset);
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
    using WExt = Ext<double, std::size_t>;
    struct P {
        double t = 0, v = 0;
        std::size_t i = 0;
    };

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

    // What the column holds: its first point, the last value before its first gap, the first
    // value after its last gap, its last value, and the extremes before, between and after
    // the gaps.
    bool any = false, gap = false;
    bool wantAfter = false; // a gap came and no value since
    P first, beforeGap, afterGap, lastVal;
    WExt head, mid, tail;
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

    static WExt Shifted(const Ext<std::uint32_t, std::uint16_t>& e, const Chunk& c,
                        std::size_t base) {
        WExt r;
        r.lo = e.lo;
        r.hi = e.hi;
        r.loT = static_cast<double>(c.base + e.loT);
        r.hiT = static_cast<double>(c.base + e.hiT);
        r.loI = base + e.loI;
        r.hiI = base + e.hiI;
        return r;
    }
    static P PointAt(const Chunk& c, std::size_t base, std::size_t o) {
        return {static_cast<double>(c.base + c.dt[o]), c.v[o], base + o};
    }

    void Begin(const P& p) {
        if (!any) {
            any = true;
            first = p;
        }
    }
    void AddValue(const P& p) {
        Begin(p);
        if (wantAfter) {
            afterGap = p;
            wantAfter = false;
        }
        (gap ? tail : head).Add(p.v, p.t, p.i);
        lastVal = p;
    }
    void AddGap(const P& p) {
        Begin(p);
        if (!gap) {
            gap = true;
            beforeGap = lastVal;
        } else {
            mid.Merge(tail);
            tail = {};
        }
        wantAfter = true;
    }
    // A stretch without gap from f to l with extremes e.
    void AddRun(const P& f, const P& l, const WExt& e) {
        Begin(f);
        if (wantAfter) {
            afterGap = f;
            wantAfter = false;
        }
        (gap ? tail : head).Merge(e);
        lastVal = l;
    }
    // A summary of the points [base + from, base + to) of chunk c.
    void AddNode(const Chunk& c, const Node& n, std::size_t base, std::size_t from,
                 std::size_t to) {
        const P f{static_cast<double>(c.base + n.t0), n.v0, base + from};
        const P l{static_cast<double>(c.base + n.t1), n.v1, base + to - 1};
        if (n.firstGap == kNone) {
            AddRun(f, l, Shifted(n.head, c, base));
            return;
        }
        Begin(f);
        if (n.head.Any()) {
            // The run before the node's first gap goes on with the column's last run.
            if (wantAfter) {
                afterGap = f;
                wantAfter = false;
            }
            (gap ? tail : head).Merge(Shifted(n.head, c, base));
            lastVal = PointAt(c, base, n.firstGap - 1u);
        }
        if (!gap) {
            gap = true;
            beforeGap = lastVal;
            mid = Shifted(n.mid, c, base);
        } else {
            mid.Merge(tail);
            mid.Merge(Shifted(n.mid, c, base));
        }
        tail = Shifted(n.tail, c, base);
        if (n.tail.Any()) {
            afterGap = PointAt(c, base, n.lastGap + 1u);
            wantAfter = false;
            lastVal = l;
        } else {
            wantAfter = true;
        }
    }

    void Emit(const P& p, bool moveTo) { out.Points.push_back({p.t, p.v, moveTo}); }
    // A stretch without gap from f to l: its first, lowest, highest and last point in time
    // order, each once; a bar (f and l left out) for the values between a column's gaps.
    void EmitRun(const P* f, const WExt& e, const P* l, bool moveTo) {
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
        const P lo{e.loT, e.lo, e.loI}, hi{e.hiT, e.hi, e.hiI};
        const bool loFirst = e.loI <= e.hiI;
        const P* pts[4] = {f, loFirst ? &lo : &hi, loFirst ? &hi : &lo, l};
        std::size_t prev = std::numeric_limits<std::size_t>::max();
        bool start = moveTo;
        for (const P* p : pts) {
            if (p == nullptr || p->i == prev) {
                continue;
            }
            Emit(*p, start);
            start = false;
            prev = p->i;
        }
    }
    void Finish() {
        if (!gap) {
            EmitRun(&first, head, &lastVal, broken);
            broken = broken && !head.Any();
        } else {
            EmitRun(&first, head, &beforeGap, broken);
            EmitRun(nullptr, mid, nullptr, true);
            EmitRun(&afterGap, tail, &lastVal, true);
            broken = !tail.Any();
        }
        any = gap = wantAfter = false;
        head = mid = tail = {};
    }

    // The points [base + from, base + to) of chunk c without a gap, all in the current column.
    void AddStretch(const Chunk& c, std::size_t base, std::size_t from, std::size_t to) {
        double vlo = c.v[from], vhi = vlo;
        std::size_t loO = from, hiO = from;
        for (std::size_t o = from + 1; o < to; ++o) {
            const double v = c.v[o];
            if (v < vlo) {
                vlo = v;
                loO = o;
            }
            if (v > vhi) {
                vhi = v;
                hiO = o;
            }
        }
        WExt e;
        e.lo = vlo;
        e.hi = vhi;
        e.loT = static_cast<double>(c.base + c.dt[loO]);
        e.hiT = static_cast<double>(c.base + c.dt[hiO]);
        e.loI = base + loO;
        e.hiI = base + hiO;
        AddRun(PointAt(c, base, from), PointAt(c, base, to - 1), e);
    }
    // The points [from, to) of a chunk (offsets), a column's stretch at a time.
    // With `leaf` (a leaf without gap, all of whose points these are), a stretch holding both
    // of the leaf's extremes takes them from its summary.
    void Points(const Chunk& c, std::size_t base, std::size_t from, std::size_t to, bool gaps,
                const Leaf* leaf = nullptr) {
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
                    const P p = PointAt(c, base, o);
                    if (std::isnan(p.v)) {
                        AddGap(p);
                    } else {
                        AddValue(p);
                    }
                }
            } else if (leaf != nullptr && leaf->ext.loI >= o && leaf->ext.loI < e &&
                       leaf->ext.hiI >= o && leaf->ext.hiI < e) {
                AddRun(PointAt(c, base, o), PointAt(c, base, e - 1), Shifted(leaf->ext, c, base));
            } else {
                AddStretch(c, base, o, e);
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
    void TakeLeaf(const Chunk& c, const Leaf& n, std::size_t base, std::size_t from,
                  std::size_t to) {
        AddRun(P{static_cast<double>(c.base + n.t0), n.v0, base + from},
               P{static_cast<double>(c.base + n.t1), n.v1, base + to - 1}, Shifted(n.ext, c, base));
    }
    void VisitLeaf(const Chunk& c, std::size_t base, std::size_t k, std::size_t to) {
        const Leaf& n = c.leaf[k];
        const std::size_t from = k * kLeaf;
        // A leaf far narrower than a pixel column that straddles an edge goes whole to the
        // column of its first point: its points are still drawn at their own times, less than
        // 1/8 pixel from where they belong.
        const bool take =
            !n.gap &&
            (Whole(c, base, from, to, n.t0, n.t1) ||
             (base + from >= lo && base + to <= hi && double(n.t1 - n.t0) * kNarrow < width));
        if (take) {
            TakeLeaf(c, n, base, from, to);
            return;
        }
        const std::size_t a = ClampFrom(base, from), b = std::min(to, hi - base);
        Points(c, base, a, b, n.gap, !n.gap && a == from && b == to ? &n : nullptr);
    }
    // The points [from, to) of the chunk (offsets) that `n` summarises: the whole chunk
    // (level 2) or kGroup points (level 1).
    void Visit(const Chunk& c, const Node& n, int level, std::size_t from, std::size_t to) {
        const std::size_t base = s.StartOf(c);
        if (Whole(c, base, from, to, n.t0, n.t1)) {
            AddNode(c, n, base, from, to);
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
                TakeLeaf(c, n, base, k * span, kTo);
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
    for (std::size_t k = ChunkIndexOf(lo); k < chunks_.size(); ++k) {
        const Chunk& c = *chunks_[k];
        if (StartOf(c) >= hi) {
            break;
        }
        // The summaries of the next chunk are asked for while this one is walked, so the walk
        // does not wait on memory at each of them in turn.
        if (k + 1 < chunks_.size()) {
            const Chunk& n = *chunks_[k + 1];
            const char* p = reinterpret_cast<const char*>(&n.leaf[0]);
            const char* end = reinterpret_cast<const char*>(&n.all + 1);
            for (; p < end; p += 64) {
                __builtin_prefetch(p);
            }
        }
        w.Visit(c, c.all, 2, 0, c.count);
    }
    if (w.any) {
        w.Finish();
    }
    return std::move(w.out);
}

} // namespace orvane::history
