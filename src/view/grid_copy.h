// Block selection and copying for the data grids: a grid takes one rectangular block of cells
// (dragged with the mouse, or Shift with a click or the arrow keys), and Ctrl+C (the platform's
// copy keys) puts it on the clipboard as tab-separated text under a line of its column
// headers, so that it pastes into a spreadsheet as a table. Selecting and double-clicking a
// single cell works as before.
//
// Everything here runs on the window's thread.
#pragma once

#include <QString>

class QTableWidget;

namespace orvane {

// The selected block of `grid`: a line of the headers of its columns (a line break inside a
// header becomes a blank), then one line per row, cells separated by tabs. Empty without a
// selection.
QString SelectedCellsText(const QTableWidget& grid);

// Switches `grid` to block selection and installs the copy keys on it.
void InstallGridCopy(QTableWidget* grid);

} // namespace orvane
