// The selected cell of an editable grid and its pending edit.
//
// Two instances live in the grid controller: HoldingCell (holding-register grid gridData2)
// and CoilCell (output-coil grid gridData0). The selection handlers fill Colnum, RowNum,
// Addr, BoolFirstAddr, Flag, Dec, Hex and FlatInt; the edit operations fill the New* fields.
// Rows and columns count as the grid shows them: row 0 is the header row, column 0 the
// address column.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

struct gridData {
    std::int32_t Colnum = 0;
    std::int32_t RowNum = 0;
    bool Flag = false;              // coil state shown in the cell
    std::int32_t Dec = 0;           // register value shown in column 1
    std::string Hex;                // the four hex digits shown in column 2
    std::string FlatInt;            // the cell text without blanks
    std::int32_t NewValue = 0;      // new register value or coil-row byte
    bool NewFlag = false;           // new coil state
    std::string NewFlatInt;         // a typed value, bytes in the system code page
    std::int32_t Addr = 0;          // number (protocol address + 1) of the cell's register or coil
    std::int32_t BoolFirstAddr = 0; // number of the first coil of a coil row
};

} // namespace orvane
