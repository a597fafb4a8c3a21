#include "core/hash_table.h"

#include <cassert>

namespace orvane {

THashTable::THashTable(std::uint32_t size) : Buckets(size == 0 ? 1 : size, nullptr) {
    assert(size > 0);
}

THashTable::~THashTable() { Clear(); }

// Keys in this system are decimal numbers; ASCII folding is the full upper-casing for them
// and keeps the table free of locale state.
std::string THashTable::Upper(std::string_view key) {
    std::string s(key);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

// h = rotl(h, 2) xor c for every code unit; for ASCII keys the bytes are the UTF-16 code units.
std::uint32_t THashTable::HashOf(std::string_view key) const {
    std::uint32_t h = 0;
    for (unsigned char c : key) {
        h = ((h << 2) | (h >> 30)) ^ c;
    }
    return h;
}

PHashItem* THashTable::FindSlot(const std::string& upperKey) {
    PHashItem* link = &Buckets[HashOf(upperKey) % Buckets.size()];
    while (*link != nullptr && (*link)->Key != upperKey) {
        link = &(*link)->Next;
    }
    return link;
}

PHashItem const* THashTable::FindSlot(const std::string& upperKey) const {
    return const_cast<THashTable*>(this)->FindSlot(upperKey);
}

void THashTable::Put(std::string_view key, TVariant value) {
    std::string up = Upper(key);
    PHashItem& head = Buckets[HashOf(up) % Buckets.size()];
    head = new THashItem{head, std::move(up), value};
}

TVariant THashTable::Get(std::string_view key) const {
    PHashItem const* slot = FindSlot(Upper(key));
    return *slot != nullptr ? (*slot)->Value : TVariant::MissingValue();
}

bool THashTable::ContainKey(std::string_view key) const { return *FindSlot(Upper(key)) != nullptr; }

bool THashTable::Modify(std::string_view key, TVariant value) {
    PHashItem* slot = FindSlot(Upper(key));
    if (*slot == nullptr) {
        return false;
    }
    (*slot)->Value = value;
    return true;
}

void THashTable::Remove(std::string_view key) {
    PHashItem* slot = FindSlot(Upper(key));
    if (*slot != nullptr) {
        PHashItem gone = *slot;
        *slot = gone->Next;
        delete gone;
    }
}

void THashTable::Clear() {
    for (PHashItem& head : Buckets) {
        while (head != nullptr) {
            PHashItem next = head->Next;
            delete head;
            head = next;
        }
    }
}

}  // namespace orvane
