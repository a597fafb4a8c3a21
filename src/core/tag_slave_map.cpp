/*
 * Turns each tag into one item of the slave map, appended in the order of the tag list.
 */
#include "core/tag_slave_map.h"

#include "core/tag_convert.h"

namespace orvane {

void AddTagsToSlaveMap(const TagFile& tags, SlaveMap& map) {
    for (const Tag& t : tags.Tags()) {
        const int area = static_cast<int>(t.Area);
        std::optional<std::vector<std::uint16_t>> words;
        if (t.Value) {
            words = TagRegisters(t, *t.Value);
        }
        if (words) {
            map.Entries.push_back({area, t.Address, std::move(*words)});
        } else {
            // A tag whose value does not convert to registers also lands here.
            map.Ranges.push_back({area, t.Address, t.Count()});
        }
    }
}

} // namespace orvane
