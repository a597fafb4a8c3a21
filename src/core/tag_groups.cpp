/*
 * Packs tags into read requests and turns one engineering value into the write that stores it. The
 * grouping sorts tag indices by area and address, then either widens the last request or opens a
 * new one; the overload without a choice passes all indices to the same code. On the write side,
 * the tag's area and its number of registers pick the function code.
 */
#include "core/tag_groups.h"

#include "core/tag_convert.h"

#include <algorithm>

namespace orvane {

std::vector<TagRequest> GroupTagReads(const std::vector<Tag>& tags,
                                      const std::vector<std::size_t>& chosen,
                                      const TagReadLimits& limits) {
    std::vector<std::size_t> order;
    for (std::size_t i : chosen) {
        if (i < tags.size()) {
            order.push_back(i);
        }
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Tag& x = tags[a];
        const Tag& y = tags[b];
        if (x.Area != y.Area) {
            return x.Area < y.Area;
        }
        return x.Address != y.Address ? x.Address < y.Address : a < b;
    });
    // Equal indices are adjacent because the sort breaks address ties by index; two different tags
    // at one address both stay.
    order.erase(std::unique(order.begin(), order.end()), order.end());

    std::vector<TagRequest> out;
    for (std::size_t i : order) {
        const Tag& t = tags[i];
        const int limit = std::max(1, t.Area == TagArea::Coils || t.Area == TagArea::Discrete
                                          ? limits.MaxBits
                                          : limits.MaxRegisters);
        if (!out.empty()) {
            TagRequest& r = out.back();
            const int end = r.Start + r.Count; // one past the request's last address
            const int gap = t.Address - end;
            // Overlapping tags give a negative gap, and a tag that ends inside the request must
            // not shorten it, hence the larger end.
            const int newEnd = std::max(end, t.End());
            // With a limit of 125, a request starting at 0 cannot take a two-register tag at 124,
            // since the span would be 126.
            if (r.Area == t.Area && newEnd - r.Start <= limit &&
                (limits.MaxGap < 0 || gap <= limits.MaxGap)) {
                r.Count = newEnd - r.Start;
                r.Tags.push_back(i);
                continue;
            }
        }
        TagRequest r;
        r.Area = t.Area;
        r.Function = TagReadFunction(t.Area);
        r.Start = t.Address;
        // An over-long tag gets its full count here, and the span test above then refuses every
        // later tag for this request.
        r.Count = t.Count();
        r.Tags.push_back(i);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<TagRequest> GroupTagReads(const std::vector<Tag>& tags, const TagReadLimits& limits) {
    std::vector<std::size_t> all(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        all[i] = i;
    }
    return GroupTagReads(tags, all, limits);
}

std::optional<TagWrite> TagWriteOf(const Tag& tag, double engineering, bool multiple,
                                   TagWriteError* why) {
    auto refuse = [&](TagWriteError e) -> std::optional<TagWrite> {
        if (why != nullptr) {
            *why = e;
        }
        return std::nullopt;
    };
    if (why != nullptr) {
        *why = TagWriteError::None;
    }
    if (tag.Area == TagArea::Discrete || tag.Area == TagArea::Input) {
        return refuse(TagWriteError::ReadOnly);
    }
    TagEncodeError encode = TagEncodeError::None;
    std::optional<std::vector<std::uint16_t>> words = TagRegisters(tag, engineering, &encode);
    if (!words) {
        return refuse(encode == TagEncodeError::NotFinite ? TagWriteError::NotFinite
                                                          : TagWriteError::OutOfRange);
    }
    TagWrite w;
    w.Address = tag.Address;
    if (tag.Area == TagArea::Coils) {
        w.Function = multiple ? 0x0F : 0x05;
    } else {
        // An f32 has two registers, so it takes 10H even when `multiple` is false.
        w.Function = multiple || words->size() > 1 ? 0x10 : 0x06;
    }
    w.Words = std::move(*words);
    return w;
}

} // namespace orvane
