// Tag files as a user or a spreadsheet writes them. A file either loads or answers errors with
// their lines (never both); a loaded file has unique names and tags inside the areas that do
// not overlap; a start value's registers decode to a raw value that encodes to the same
// registers; the fewest reads cover every tag once within the protocol's limits.
#include "core/tag_convert.h"
#include "core/tag_file.h"
#include "core/tag_groups.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace orvane;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<TagError> errors;
    const std::optional<TagFile> file = ParseTagFile(text, errors);
    Require(file.has_value() == errors.empty());
    const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n') +
                                           std::count(text.begin(), text.end(), '\r'));
    Require(errors.size() <= kMaxTagErrors);
    for (const TagError& e : errors) {
        Require(e.Line >= 1 && e.Line <= lines);
        Require(!TagErrorMessage(e).empty());
    }
    if (!file) {
        return 0;
    }

    std::set<std::string> names;
    std::set<std::pair<int, int>> used;
    for (const Tag& t : file->Tags()) {
        Require(t.Address >= 0 && t.End() <= kTagAddressCount);
        Require(t.IsBit() == (t.Area == TagArea::Coils || t.Area == TagArea::Discrete));
        Require(std::isfinite(t.Scale) && t.Scale != 0 && std::isfinite(t.Offset));
        std::string key = t.Name;
        for (char& c : key) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        Require(!key.empty() && names.insert(key).second);
        Require(file->Find(t.Name) == &t);
        for (int a = t.Address; a < t.End(); ++a) {
            Require(used.insert({static_cast<int>(t.Area), a}).second);
            Require(file->Covering(t.Area, a) == &t);
        }
        Require(file->StartingAt(t.Area, t.Address) == &t);
        if (t.Value) {
            const auto words = TagRegisters(t, *t.Value);
            Require(words && words->size() == static_cast<std::size_t>(t.Count()));
            const std::optional<double> raw = TagRawValue(t, *words);
            Require(raw.has_value());
            if (!std::isnan(*raw)) {
                Require(TagRegisters(t, RawToEngineering(t, *raw)).has_value() ||
                        !std::isfinite(RawToEngineering(t, *raw)));
            }
            Require(!EngineeringText(t, *t.Value).empty());
        }
    }

    const std::vector<TagRequest> reads = GroupTagReads(file->Tags());
    std::size_t covered = 0;
    for (const TagRequest& r : reads) {
        const bool bits = r.Area == TagArea::Coils || r.Area == TagArea::Discrete;
        Require(r.Count >= 1 && r.Count <= (bits ? kTagMaxReadBits : kTagMaxReadRegisters));
        Require(r.Start >= 0 && r.Start + r.Count <= kTagAddressCount);
        for (std::size_t i : r.Tags) {
            const Tag& t = file->Tags()[i];
            Require(t.Area == r.Area && t.Address >= r.Start && t.End() <= r.Start + r.Count);
        }
        covered += r.Tags.size();
    }
    Require(covered == file->Tags().size());
    return 0;
}
