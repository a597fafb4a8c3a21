// Reading tags in the fewest requests.
//
// A request reads one area from a start address for a count of registers or bits; it may read
// addresses between tags that no tag names (a device's map with holes can forbid that: see
// MaxGap). A tag is never split over two requests, since its value needs all its registers.
//
// Per area, the tags sorted by address are taken greedily: a request starts at the first tag
// not yet read and takes the following tags for as long as the span from its start to the
// tag's end stays within the limit (and no hole is wider than MaxGap). This is the fewest:
// any set of requests that reads the first k tags ends no further than the greedy one's
// requests do, by induction on the requests.
#pragma once

#include "core/limits.h"
#include "core/tag_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

// The protocol's read limits: 01H/02H read at most 2000 bits, 03H/04H at most 125 registers.
inline constexpr int kTagMaxReadBits = kProtocolMaxReadBits;
inline constexpr int kTagMaxReadRegisters = kProtocolMaxReadRegisters;

struct TagReadLimits {
    int MaxBits = kTagMaxReadBits;           // per 01H/02H request
    int MaxRegisters = kTagMaxReadRegisters; // per 03H/04H request
    int MaxGap = -1; // most unnamed addresses read between two tags; below 0: any number
};

struct TagRequest {
    TagArea Area = TagArea::Holding;
    int Function = 3; // 1, 2, 3 or 4
    int Start = 0;
    int Count = 0;
    std::vector<std::size_t> Tags; // indices into the tags given, by address
};

// Requests that read the chosen tags (indices into `tags`; duplicates are read once), in the
// order coils, discrete inputs, holding, input registers, by start address. A tag longer than
// the limit (an f64 with MaxRegisters below 4) is read by a request of its own length. Limits
// below 1 count as 1.
std::vector<TagRequest> GroupTagReads(const std::vector<Tag>& tags,
                                      const std::vector<std::size_t>& chosen,
                                      const TagReadLimits& limits = {});
// Every tag of the list.
std::vector<TagRequest> GroupTagReads(const std::vector<Tag>& tags,
                                      const TagReadLimits& limits = {});

// ---- Writing a tag ------------------------------------------------------------------------

// The write that stores an engineering value: 05H for a coil, 06H for a 16-bit register, 10H
// for the 32- and 64-bit types (all their registers in one request, so that no reader meets
// half a value); `multiple` asks 0FH or 10H for one coil or register too.
struct TagWrite {
    int Function = 6;
    int Address = 0;
    std::vector<std::uint16_t> Words; // registers, or one bit 0/1 for a coil
};
enum class TagWriteError { None, ReadOnly, NotFinite, OutOfRange };

// nullopt with `why`: discrete inputs and input registers cannot be written (ReadOnly), or the
// value has no registers (see TagRegisters).
std::optional<TagWrite> TagWriteOf(const Tag& tag, double engineering, bool multiple = false,
                                   TagWriteError* why = nullptr);

} // namespace orvane
