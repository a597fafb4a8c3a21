// Value store: one string-keyed table per Modbus data area.
//
// A small chained hash table. Keys are the decimal text of a coil or register number
// (protocol address + 1). Put never replaces: the newest entry goes to the head of its
// chain and shadows older ones until Clear. Get answers the integer -1 for a missing key;
// the variant also says that it was missing, so renderers can tell "not reported" from a
// real value.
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
    std::string Key;  // stored upper-cased
    TVariant Value;
};
using PHashItem = THashItem*;

class THashTable {
public:
    explicit THashTable(std::uint32_t size);  // size > 0
    virtual ~THashTable();
    THashTable(const THashTable&) = delete;
    THashTable& operator=(const THashTable&) = delete;

    void Put(std::string_view key, TVariant value);
    TVariant Get(std::string_view key) const;
    void Clear();

    // Not used by the system; kept small and sound.
    void Remove(std::string_view key);  // removes the live entry, unshadowing an older one
    bool Modify(std::string_view key, TVariant value);  // changes the live entry; false if none
    bool ContainKey(std::string_view key) const;

    // Convenience for the number-keyed use of the system: key = decimal text of number.
    void PutNum(std::uint32_t number, TVariant value) { Put(std::to_string(number), value); }
    TVariant GetNum(std::uint32_t number) const { return Get(std::to_string(number)); }

    virtual std::uint32_t HashOf(std::string_view key) const;
    std::uint32_t BucketCount() const { return static_cast<std::uint32_t>(Buckets.size()); }

protected:
    // The link (a chain head or an entry's Next) that points at the first entry whose key
    // equals `upperKey` exactly, or the null link that ends the chain.
    PHashItem* FindSlot(const std::string& upperKey);
    PHashItem const* FindSlot(const std::string& upperKey) const;

private:
    static std::string Upper(std::string_view key);
    std::vector<PHashItem> Buckets;
};

}  // namespace orvane
