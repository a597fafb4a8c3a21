// Shares of a two-pane splitter in per cent, as the settings file stores them.
#pragma once

class QSplitter;

namespace orvane {

// Share of the first pane (0 to 100): the share last set, or after a drag of the handle the
// share shown; for a splitter never set, the share shown.
int SplitterPercent(const QSplitter* splitter);
// Gives the first pane `percent` (clamped to 0..100) of the splitter; 0 collapses it. The share
// is remembered, so it holds also when set before the splitter is shown.
void SetSplitterPercent(QSplitter* splitter, int percent);
// Sets the share last set again, once the splitter has its real extent; nothing if none was.
void ReapplySplitterPercent(QSplitter* splitter);

} // namespace orvane
