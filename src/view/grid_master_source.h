// GridDataSource over an object that keeps the grids' state in public fields named as the
// window's state is named: ReadValueList (four owning pointers to value tables),
// LblBeginAddress and LblAddressLen (arrays of four), HoldingEditMarks and CoilEditMarks
// (arrays of bool), RecLen and ReadOutTimeClear. The headless master object is such a type;
// the grids then read its state at every call, with no copy to keep in step.
#pragma once

#include "core/hash_table.h"
#include "view/data_grids.h"

#include <cstddef>
#include <cstdint>

namespace orvane {

template <class Master> class MasterGridSource : public GridDataSource {
public:
    explicit MasterGridSource(const Master& master) : m_(master) {}

    const THashTable& ReadValueList(int area) const override {
        return *m_.ReadValueList.at(static_cast<std::size_t>(area));
    }
    std::int64_t BeginAddress(int area) const override {
        return m_.LblBeginAddress.at(static_cast<std::size_t>(area));
    }
    std::int64_t AddressLen(int area) const override {
        return m_.LblAddressLen.at(static_cast<std::size_t>(area));
    }
    bool HoldingEditMark(int row) const override {
        return row >= 0 && static_cast<std::size_t>(row) < m_.HoldingEditMarks.size() &&
               m_.HoldingEditMarks[static_cast<std::size_t>(row)];
    }
    bool CoilEditMark(int offset) const override {
        return offset >= 0 && static_cast<std::size_t>(offset) < m_.CoilEditMarks.size() &&
               m_.CoilEditMarks[static_cast<std::size_t>(offset)];
    }
    int RecLen() const override { return m_.RecLen; }
    bool ReadOutTimeClear() const override { return m_.ReadOutTimeClear; }

private:
    const Master& m_;
};

} // namespace orvane
