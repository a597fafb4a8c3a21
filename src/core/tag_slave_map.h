// The simulator's side of a tag file: the tagged addresses exist, and a tag with a value
// starts with the registers (or bit) of that engineering value.
#pragma once

#include "core/slave_map.h"
#include "core/tag_file.h"

namespace orvane {

// Adds the tags to the map after what it already holds: a tag with a value as an entry of its
// raw registers (which then wins over a value the map gives the same addresses), a tag without
// one as a range (the map's value stays, else 0).
void AddTagsToSlaveMap(const TagFile& tags, SlaveMap& map);

} // namespace orvane
