// Value store: one string-keyed table per Modbus data area.
//
// A small chained hash table. Keys are the decimal text of a coil or register number
// (protocol address + 1). Put never replaces: the newest entry goes to the head of its
// chain and shadows older ones until Clear. Get answers the integer -1 for a missing key;
// the variant also says that it was missing, so renderers can tell "not reported" from a
// real value.
//
// Clear keeps the entries it takes out for the Puts that follow, so refilling a table after
// each read allocates nothing once the table has held that many; the memory is given back
// when the table goes. The coils of a read are kept packed as the answer carries them
// (PutBits): what Get answers is the same as with one entry per coil.
//
// Not thread-safe: every table is used on the window's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A value of the store: a Boolean (coils, discrete inputs), an integer (registers 0..65535),
// or missing (what Get answers for an unknown key; its integer value is -1).
class TVariant {
public:
    enum class Kind : std::uint8_t { Missing, Bool, Int };

    constexpr TVariant() = default;
    static constexpr TVariant FromBool(bool b) { return TVariant(Kind::Bool, b ? 1 : 0); }
    static constexpr TVariant FromInt(std::int32_t v) { return TVariant(Kind::Int, v); }
    static constexpr TVariant MissingValue() { return TVariant(); }

    constexpr Kind kind() const { return kind_; }
    constexpr bool IsMissing() const { return kind_ == Kind::Missing; }
    constexpr bool IsBool() const { return kind_ == Kind::Bool; }
    constexpr bool IsInt() const { return kind_ == Kind::Int; }
    // Integer value: -1 when missing, 0/1 for a Boolean (as the platform's variant converts).
    constexpr std::int32_t ToInt() const { return value_; }
    // Boolean value: any non-zero number is true; missing (-1) is true as the platform's
    // variant conversion would answer, so callers that care must test IsMissing first.
    constexpr bool ToBool() const { return value_ != 0; }

    friend constexpr bool operator==(const TVariant&, const TVariant&) = default;

private:
    constexpr TVariant(Kind k, std::int32_t v) : kind_(k), value_(v) {}
    Kind kind_ = Kind::Missing;
    std::int32_t value_ = -1;
};

struct THashItem {
    THashItem* Next = nullptr;
    std::string Key; // stored upper-cased
    TVariant Value;
};
using PHashItem = THashItem*;

class THashTable {
public:
    explicit THashTable(std::uint32_t size); // size > 0
    virtual ~THashTable();
    THashTable(const THashTable&) = delete;
    THashTable& operator=(const THashTable&) = delete;

    void Put(std::string_view key, TVariant value);
    TVariant Get(std::string_view key) const;
    void Clear();

    // Not used by the system; kept small and sound.
    void Remove(std::string_view key); // removes the live entry, unshadowing an older one
    bool Modify(std::string_view key, TVariant value); // changes the live entry; false if none
    bool ContainKey(std::string_view key) const;

    // The number-keyed use of the system: key = decimal text of number, composed on the
    // stack (no string is made per call).
    void PutNum(std::int64_t number, TVariant value);
    TVariant GetNum(std::int64_t number) const;

    // The coils of a read: the same as PutNum(first + i, Boolean of bit i) for i from 0 to
    // count - 1, bit i as BitOf (core/limits.h) takes it from `packed`; count is at most
    // 8 * packed.size(). Into an empty table (after Clear) the bits are kept as they came,
    // packed, and answered from there, so storing 1920 coils costs a copy of 240 bytes.
    void PutBits(std::int64_t first, std::string_view packed, std::size_t count);

    virtual std::uint32_t HashOf(std::string_view key) const;
    std::uint32_t BucketCount() const { return static_cast<std::uint32_t>(Buckets.size()); }

protected:
    // The link (a chain head or an entry's Next) that points at the first entry whose key
    // equals `upperKey` exactly, or the null link that ends the chain. Bits kept packed by
    // PutBits are in no chain until Remove or Modify needs them there.
    PHashItem* FindSlot(std::string_view upperKey);
    PHashItem const* FindSlot(std::string_view upperKey) const;

private:
    // Calls use(k) with `key` upper-cased: the key itself when it has no small letter (every
    // key of the system is a number), else a folded copy.
    template <typename Use> static decltype(auto) WithUpper(std::string_view key, Use&& use);
    // An entry (a spare one when there is one) with the key and value, counted, in no chain.
    PHashItem NewItem(std::string_view upperKey, TVariant value);
    // Adds an entry with the (already upper-cased) key at the head of its chain.
    void PutUpper(std::string_view upperKey, TVariant value);
    // The live value of an upper-cased key whose number (-1 when it is no number's decimal
    // text) is `number`: the chains first, then the packed bits, which are older.
    TVariant Lookup(std::string_view upperKey, std::int64_t number) const;
    bool InRun(std::int64_t number) const {
        return number >= RunFirst && number - RunFirst < static_cast<std::int64_t>(RunCount);
    }
    // Moves the packed bits into the chains, as entries older than every entry there.
    void SpillRun();

    std::vector<PHashItem> Buckets;
    std::size_t Entries = 0;   // entries in the chains
    PHashItem Spare = nullptr; // entries taken out by Clear and Remove, chained by Next
    // Bits stored by PutBits into the empty table: number RunFirst + i is bit i of RunBits.
    std::int64_t RunFirst = 0;
    std::size_t RunCount = 0;
    std::string RunBits;
};

} // namespace orvane
