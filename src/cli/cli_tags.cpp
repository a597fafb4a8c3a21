/*
 * Carries tags from a file to Modbus requests and the answers back to engineering values. LoadTags
 * gives the file, PlanTagReads and PlanTagWrite turn names into requests before the link is
 * needed, and ReadTags and WriteTag run them on the master. Requests refer to tags by index, so
 * ReadTags must get the same tag list the plan was made from. The readings hold pointers into that
 * list, which therefore has to outlive them.
 */
#include "cli/cli_tags.h"

#include "core/tag_convert.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace orvane::cli {

std::optional<TagFile> LoadTags(const std::string& path, std::vector<std::string>& errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.push_back(path + ": the tag file cannot be read");
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<TagError> faults;
    std::optional<TagFile> file = ParseTagFile(text.str(), faults);
    // Faults are gathered rather than stopping at the first, so the user sees them together, each
    // with the file's path in front.
    for (const TagError& e : faults) {
        errors.push_back(path + ": " + TagErrorMessage(e));
    }
    if (!file && errors.empty()) {
        errors.push_back(path + ": the tag file holds no tags");
    }
    // One fault rejects the whole file, even if the parser returned tags beside it.
    return faults.empty() ? file : std::nullopt;
}

namespace {

// The chosen tags' indices: those named, in the order named (each once), or all.
bool Chosen(const TagFile& tags, const std::vector<std::string>& names,
            std::vector<std::size_t>& chosen, std::string& error) {
    // Appends to `chosen`, so the caller passes an empty vector. No names means the whole file in
    // its own order.
    const std::vector<Tag>& all = tags.Tags();
    if (names.empty()) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            chosen.push_back(i);
        }
        return true;
    }
    for (const std::string& name : names) {
        const Tag* t = tags.Find(name);
        if (t == nullptr) {
            error = "the tag file holds no tag " + name;
            return false;
        }
        // The index is the distance from the start of the list, which needs Find to point into
        // that same list. With tags A, B, C the names B, A, B give 1, 0: the repeat is skipped.
        const std::size_t i = static_cast<std::size_t>(t - all.data());
        if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) {
            chosen.push_back(i);
        }
    }
    return true;
}

} // namespace

bool PlanTagReads(const TagFile& tags, const std::vector<std::string>& names,
                  std::vector<TagRequest>& requests, std::string& error) {
    std::vector<std::size_t> chosen;
    if (!Chosen(tags, names, chosen, error)) {
        return false;
    }
    // Reached with an empty file and no names, which Chosen accepts.
    if (chosen.empty()) {
        error = "the tag file holds no tags";
        return false;
    }
    // The protocol's limits (GroupTagReads' defaults): 2000 bits, 125 registers a request.
    requests = GroupTagReads(tags.Tags(), chosen);
    // The order of the output: the chosen order, carried by the requests' tag lists.
    std::vector<std::size_t> order = chosen;
    // Sorts the tags inside a request by their place in the chosen order. If 2, 0 was chosen, a
    // request listing 0, 2 becomes 2, 0.
    for (TagRequest& r : requests) {
        std::sort(r.Tags.begin(), r.Tags.end(), [&](std::size_t a, std::size_t b) {
            return std::find(order.begin(), order.end(), a) <
                   std::find(order.begin(), order.end(), b);
        });
    }
    return true;
}

bool PlanTagWrite(const TagFile& tags, const CliOptions& o, std::optional<TagWrite>& write,
                  std::string& error) {
    const std::string& name = o.TagNames.empty() ? std::string() : o.TagNames[0];
    const Tag* t = tags.Find(name);
    if (t == nullptr) {
        error = "the tag file holds no tag " + name;
        return false;
    }
    // Text that is no number is refused here, apart from a number the tag can't hold, so the two
    // get different messages.
    const std::optional<double> value = ParseEngineeringText(*t, o.TagValue);
    if (!value) {
        error = "tag " + t->Name + " (" + std::string(TagTypeName(t->Type)) +
                ") takes a number, not " + o.TagValue;
        return false;
    }
    TagWriteError why = TagWriteError::None;
    write = TagWriteOf(*t, *value, o.Multiple, &why);
    if (!write) {
        switch (why) {
        case TagWriteError::ReadOnly:
            error = "tag " + t->Name + " is in the " + std::string(TagAreaName(t->Area)) +
                    " area, which cannot be written";
            break;
        case TagWriteError::NotFinite:
            error = "tag " + t->Name + " takes a finite number, not " + o.TagValue;
            break;
        default:
            error = o.TagValue + " does not fit tag " + t->Name + " (" +
                    std::string(TagTypeName(t->Type)) + ", scale and offset applied)";
            break;
        }
        return false;
    }
    return true;
}

std::vector<TagReading> ReadTags(CliMaster& master, const std::vector<Tag>& tags,
                                 const std::vector<TagRequest>& requests,
                                 const std::function<void(const RequestResult&)>& each) {
    std::vector<TagReading> out;
    for (const TagRequest& q : requests) {
        const int area = static_cast<int>(q.Area);
        RequestResult r = master.Read(area, q.Start, q.Count);
        // Exception 2 is Modbus' illegal data address. Two one-register tags at 0 and 10 may share
        // a read of 11 registers; if that is refused, they are read as one register at 0 and one
        // at 10. The size check ends the recursion, as a request for one tag isn't split again.
        // The refused group read isn't passed to `each`, so it doesn't count as a failure.
        if (r.Result == Outcome::Exception && r.ExceptionCode == 2 && q.Tags.size() > 1) {
            // A device whose map has holes refuses a request over addresses no tag names:
            // each tag of the request is then read by itself.
            for (std::size_t i : q.Tags) {
                TagRequest one = q;
                one.Start = tags[i].Address;
                one.Count = tags[i].Count();
                one.Tags = {i};
                const std::vector<TagReading> part = ReadTags(master, tags, {one}, each);
                out.insert(out.end(), part.begin(), part.end());
                // A request for one tag gives one reading unless it was interrupted, so an empty
                // part means stop.
                if (part.empty()) {
                    return out; // interrupted
                }
            }
            continue;
        }
        // Called before the interrupt check, so the caller learns from it why the readings end
        // early.
        each(r);
        if (r.Result == Outcome::Interrupted) {
            return out;
        }
        for (std::size_t i : q.Tags) {
            TagReading g;
            g.TagOf = &tags[i];
            if (r.Result == Outcome::Ok) {
                // The table is keyed from 1, so address 0 is found under key 1. The words are
                // taken right after their own read, before the next request goes out.
                const auto words = TagWords(master.Table(area), tags[i],
                                            static_cast<std::int64_t>(tags[i].Address) + 1);
                const auto v = words ? TagEngineeringValue(tags[i], *words) : std::nullopt;
                if (v) {
                    g.HasValue = true;
                    g.Value = *v;
                } else {
                    g.Status = "bad-answer";
                    g.Reason = "the answer did not carry the tag's registers";
                }
            } else {
                // A failed request still gives a reading for its tags, with the shared status and
                // reason, so no row goes missing.
                g.Status = StatusWord(r.Result);
                g.Reason = r.Message;
            }
            out.push_back(g);
        }
    }
    return out;
}

RequestResult WriteTag(CliMaster& master, const TagWrite& w, bool multiple) {
    std::vector<int> values(w.Words.begin(), w.Words.end());
    // Functions 5 and 15 write coils; the others are sent as registers. 15 and 16 force the
    // multiple form even when the user didn't ask for it.
    if (w.Function == 5 || w.Function == 15) {
        return master.WriteCoils(w.Address, values, multiple || w.Function == 15);
    }
    return master.WriteRegisters(w.Address, values, multiple || w.Function == 16);
}

} // namespace orvane::cli
