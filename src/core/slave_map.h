// The slave's map: which addresses exist and what they hold at start, from a map file and
// from command-line options, and the values that change as time goes by.
//
// Map file (INI):
//   ; a comment (also #); blank lines are ignored; names match without regard to case
//   [holding]                  ; the area of the lines below: coils, discrete, holding, input
//   range = 0-99               ; these addresses exist, 0 until set (a line may repeat)
//   0 = 1234 5678 -1           ; from address 0 on, one register each: 0..65535 or -32768..-1
//   10 = f32:21.5              ; typed values, high word first: u16 i16 u32 i32 f32 f64
//   20 = str:Orvane demo       ; text, two characters per register, high byte first
//   24 = str:"a; b"            ; in quotes, a text may hold ; and #
//   30 = u32:100000 step 7     ; one value and a step: changes by the step once a second
//   40 = clock                 ; the local time as "HH:MM:SS", four registers, every second
//   [coils]
//   0 = 1 0 1 1                ; coils and discrete inputs: 0 or 1
//   8 = 1 step 1               ; a bit with a step toggles once a second
// Values are separated by blanks or commas; numbers may be written in hex as 0x1F. Every
// address a value is given for exists, in addition to the ranges.
//
// Command-line options use the same values after START=, such as --holding 0=1,2,f32:1.5.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class SlaveData;

enum class MapType { U16, I16, U32, I32, F32, F64, Bit, Clock };

struct SlaveMapRange {
    int Area = 0;
    int Start = 0;
    int Count = 0;
};
struct SlaveMapEntry {
    int Area = 0;
    int Address = 0;
    std::vector<std::uint16_t> Values; // one per register or bit from Address on
};
struct SlaveMapChange {
    int Area = 0;
    int Address = 0;
    MapType Type = MapType::U16;
    double Base = 0;
    double Step = 0;
};

struct SlaveMap {
    std::vector<SlaveMapRange> Ranges;
    std::vector<SlaveMapEntry> Entries;
    std::vector<SlaveMapChange> Changes;
    bool Empty() const { return Ranges.empty() && Entries.empty() && Changes.empty(); }
};

// Area index by name ("coils", "discrete", "holding", "input", any case).
std::optional<int> SlaveAreaByName(std::string_view name);

// Adds the file's lines to `map`. On bad lines: false, and `error` names every line at fault
// and the reason, one per line ("line 3: a register holds -32768..65535: 70000").
bool ParseSlaveMap(std::string_view text, SlaveMap& map, std::string& error);
// One option value "START=V,V,...". On bad input: false and `error`.
bool ParseAreaOption(int area, std::string_view text, SlaveMap& map, std::string& error);

// Puts the ranges and start values into `data` (changing values at their base).
void ApplySlaveMap(const SlaveMap& map, SlaveData& data);
// The changing values after `seconds` whole seconds; the clock shows hour:minute:second.
void ApplyChanges(const SlaveMap& map, SlaveData& data, std::int64_t seconds, int hour, int minute,
                  int second);

// Registers of a typed value as the map stores them (f32, u32, ... high word first).
std::vector<std::uint16_t> EncodeMapValue(MapType type, double value);

} // namespace orvane
