// orvane-cli's tags (--tags FILE): loading the file, planning the reads of `read tags` in the
// fewest requests the protocol's limits allow, and the write of `write tag`.
#pragma once

#include "cli/cli_master.h"
#include "cli/cli_output.h"
#include "core/tag_file.h"
#include "core/tag_groups.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::cli {

// The tag file, or nullopt with one message per fault (each naming its line, or the file
// that cannot be read).
std::optional<TagFile> LoadTags(const std::string& path, std::vector<std::string>& errors);

// The requests that read the named tags (all when `names` is empty); false with `error` for
// a name the file does not hold.
bool PlanTagReads(const TagFile& tags, const std::vector<std::string>& names,
                  std::vector<TagRequest>& requests, std::string& error);

// The write of `write tag NAME VALUE` (o.TagNames[0], o.TagValue); false with `error` for an
// unknown name, a value that is no number, one that does not fit the type, or a read-only tag.
bool PlanTagWrite(const TagFile& tags, const CliOptions& o, std::optional<TagWrite>& write,
                  std::string& error);

// Runs the requests; every tag they read gets its value or the failure of its request.
// `each` sees every request's result. The readings follow the tags' order in the requests'
// plan: the names' order when names were given, the file's order otherwise.
std::vector<TagReading> ReadTags(CliMaster& master, const std::vector<Tag>& tags,
                                 const std::vector<TagRequest>& requests,
                                 const std::function<void(const RequestResult&)>& each);

RequestResult WriteTag(CliMaster& master, const TagWrite& write, bool multiple);

} // namespace orvane::cli
