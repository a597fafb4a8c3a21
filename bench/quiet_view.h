// A master view for the benchmarks that shows nothing and only follows the link state.
#pragma once

#include "master/master.h"

#include <string>

namespace orvane::bench {

struct QuietView : TMasterView {
    bool open = false;
    void Traffic(const TTraffic&) override {}
    void RichEditShow(TPane, TLogColor, const std::string&, bool) override {}
    void LinkChanged(const TLinkState& state) override { open = state.Open; }
    void SendButtonsEnabled(bool) override {}
    void ResGrid(int) override {}
    void ClearGridCell(int, int, int) override {}
    void ClearGrid() override {}
};

} // namespace orvane::bench
