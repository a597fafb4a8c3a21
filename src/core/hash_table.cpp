#include "core/hash_table.h"

#include "core/limits.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>

namespace orvane {

THashTable::THashTable(std::uint32_t size) : Buckets(size == 0 ? 1 : size, nullptr) {
    assert(size > 0);
}

THashTable::~THashTable() {
    Clear();
    while (Spare != nullptr) {
        PHashItem next = Spare->Next;
        delete Spare;
        Spare = next;
    }
}

// Keys in this system are decimal numbers; ASCII folding is the full upper-casing for them
// and keeps the table free of locale state.
template <typename Use> decltype(auto) THashTable::WithUpper(std::string_view key, Use&& use) {
    const auto small = [](char c) { return c >= 'a' && c <= 'z'; };
    if (std::none_of(key.begin(), key.end(), small)) {
        return use(key);
    }
    std::string s(key);
    for (char& c : s) {
        if (small(c)) {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return use(std::string_view(s));
}

// h = rotl(h, 2) xor c for every code unit; for ASCII keys the bytes are the UTF-16 code units.
std::uint32_t THashTable::HashOf(std::string_view key) const {
    std::uint32_t h = 0;
    for (unsigned char c : key) {
        h = ((h << 2) | (h >> 30)) ^ c;
    }
    return h;
}

PHashItem* THashTable::FindSlot(std::string_view upperKey) {
    PHashItem* link = &Buckets[HashOf(upperKey) % Buckets.size()];
    while (*link != nullptr && (*link)->Key != upperKey) {
        link = &(*link)->Next;
    }
    return link;
}

PHashItem const* THashTable::FindSlot(std::string_view upperKey) const {
    return const_cast<THashTable*>(this)->FindSlot(upperKey);
}

PHashItem THashTable::NewItem(std::string_view upperKey, TVariant value) {
    PHashItem item = Spare;
    if (item != nullptr) {
        Spare = item->Next;
        item->Key.assign(upperKey); // keeps the string's storage
        item->Value = value;
    } else {
        item = new THashItem{nullptr, std::string(upperKey), value};
    }
    ++Entries;
    return item;
}

void THashTable::PutUpper(std::string_view upperKey, TVariant value) {
    PHashItem item = NewItem(upperKey, value);
    PHashItem& head = Buckets[HashOf(upperKey) % Buckets.size()];
    item->Next = head;
    head = item;
}

void THashTable::Put(std::string_view key, TVariant value) {
    WithUpper(key, [&](std::string_view up) { PutUpper(up, value); });
}

namespace {

// The decimal text of `number` in `buf`, as std::to_string writes it.
std::string_view NumberText(std::int64_t number, std::array<char, 24>& buf) {
    const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), number).ptr;
    return {buf.data(), static_cast<std::size_t>(end - buf.data())};
}

// The number whose decimal text (without sign or leading zeros) `key` is; -1 for any other
// key, and for one beyond 18 digits.
std::int64_t NumberOfText(std::string_view key) {
    if (key.empty() || key.size() > 18 || (key[0] == '0' && key.size() > 1)) {
        return -1;
    }
    std::int64_t n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = 10 * n + (c - '0');
    }
    return n;
}

} // namespace

TVariant THashTable::Lookup(std::string_view upperKey, std::int64_t number) const {
    if (Entries > 0) {
        PHashItem const* slot = FindSlot(upperKey);
        if (*slot != nullptr) {
            return (*slot)->Value;
        }
    }
    if (RunCount > 0 && InRun(number)) {
        return TVariant::FromBool(BitOf(RunBits, static_cast<std::size_t>(number - RunFirst)));
    }
    return TVariant::MissingValue();
}

TVariant THashTable::Get(std::string_view key) const {
    return WithUpper(
        key, [&](std::string_view up) { return Lookup(up, RunCount > 0 ? NumberOfText(up) : -1); });
}

void THashTable::PutNum(std::int64_t number, TVariant value) {
    std::array<char, 24> buf;
    PutUpper(NumberText(number, buf), value);
}

TVariant THashTable::GetNum(std::int64_t number) const {
    if (Entries == 0) {
        return Lookup({}, number);
    }
    std::array<char, 24> buf;
    return Lookup(NumberText(number, buf), number);
}

void THashTable::PutBits(std::int64_t first, std::string_view packed, std::size_t count) {
    count = std::min(count, 8 * packed.size());
    const auto span = static_cast<std::int64_t>(count);
    if (Entries == 0 && RunCount == 0 && first >= 0 && first <= INT64_MAX / 2 - span) {
        RunFirst = first;
        RunCount = count;
        RunBits.assign(packed); // bytes beyond the count are never read
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        PutNum(first + static_cast<std::int64_t>(i), TVariant::FromBool(BitOf(packed, i)));
    }
}

void THashTable::SpillRun() {
    const std::size_t count = RunCount;
    RunCount = 0;
    std::array<char, 24> buf;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view key = NumberText(RunFirst + static_cast<std::int64_t>(i), buf);
        // At the end of its chain: older than every entry put since the bits came.
        PHashItem* tail = &Buckets[HashOf(key) % Buckets.size()];
        while (*tail != nullptr) {
            tail = &(*tail)->Next;
        }
        *tail = NewItem(key, TVariant::FromBool(BitOf(RunBits, i)));
        (*tail)->Next = nullptr;
    }
}

bool THashTable::ContainKey(std::string_view key) const {
    return WithUpper(key, [&](std::string_view up) {
        return !Lookup(up, RunCount > 0 ? NumberOfText(up) : -1).IsMissing();
    });
}

bool THashTable::Modify(std::string_view key, TVariant value) {
    return WithUpper(key, [&](std::string_view up) {
        if (RunCount > 0 && InRun(NumberOfText(up))) {
            SpillRun();
        }
        PHashItem* slot = FindSlot(up);
        if (*slot == nullptr) {
            return false;
        }
        (*slot)->Value = value;
        return true;
    });
}

void THashTable::Remove(std::string_view key) {
    WithUpper(key, [&](std::string_view up) {
        if (RunCount > 0 && InRun(NumberOfText(up))) {
            SpillRun();
        }
        PHashItem* slot = FindSlot(up);
        if (*slot != nullptr) {
            PHashItem gone = *slot;
            *slot = gone->Next;
            gone->Next = Spare;
            Spare = gone;
            --Entries;
        }
    });
}

// The entries go to the spare chain, each chain spliced whole. A table that holds no entry
// (none, or only packed bits) has no chain to walk.
void THashTable::Clear() {
    RunCount = 0;
    if (Entries == 0) {
        return;
    }
    Entries = 0;
    for (PHashItem& head : Buckets) {
        if (head == nullptr) {
            continue;
        }
        PHashItem last = head;
        while (last->Next != nullptr) {
            last = last->Next;
        }
        last->Next = Spare;
        Spare = head;
        head = nullptr;
    }
}

} // namespace orvane
