/*
 * Turns a grid's selection into tab-separated text and puts it on the clipboard when the copy keys
 * are pressed. InstallGridCopy sets the selection mode and attaches a key filter. The filter
 * claims the keys at the shortcut stage, then on the key press that follows fetches the text from
 * SelectedCellsText, which reads the grid without changing it.
 */
#include "view/grid_copy.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QTableWidget>
#include <algorithm>

namespace orvane {

namespace {

// A tab or line break inside a cell would split it when pasted. The "\r\n" pair goes first, so
// "a\r\nb" becomes "a b" with one blank and no "\r" left behind.
QString Flat(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

// Takes the copy keys on the grid before any window shortcut sees them.
class GridCopyKeys : public QObject {
public:
    // The grid is also the parent, so it deletes the filter and grid_ never outlives it.
    explicit GridCopyKeys(QTableWidget* grid) : QObject(grid), grid_(grid) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched != grid_ || (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Copy)) {
            return false;
        }
        if (type == QEvent::ShortcutOverride) {
            event->accept(); // delivered to the grid as a key press
            return true;
        }
        const QString text = SelectedCellsText(*grid_);
        // Without a selection the clipboard keeps what it held.
        if (!text.isEmpty()) {
            QApplication::clipboard()->setText(text);
        }
        // Consumed even when nothing was copied; otherwise the table's own copy handling would put
        // the current cell's text on the clipboard.
        return true;
    }

private:
    QTableWidget* grid_;
};

} // namespace

QString SelectedCellsText(const QTableWidget& grid) {
    const QList<QTableWidgetSelectionRange> ranges = grid.selectedRanges();
    if (ranges.isEmpty()) {
        return {};
    }
    // One block; should several be selected, their bounding block with the gaps empty.
    int top = ranges.front().topRow();
    int bottom = ranges.front().bottomRow();
    int left = ranges.front().leftColumn();
    int right = ranges.front().rightColumn();
    for (const QTableWidgetSelectionRange& r : ranges) {
        // Ranges of rows 1-2 in column 1 and row 4 in column 3 widen to rows 1-4, columns 1-3.
        top = std::min(top, r.topRow());
        bottom = std::max(bottom, r.bottomRow());
        left = std::min(left, r.leftColumn());
        right = std::max(right, r.rightColumn());
    }
    QStringList lines;
    QStringList headers;
    for (int c = left; c <= right; ++c) {
        const QTableWidgetItem* h = grid.horizontalHeaderItem(c);
        // A missing header still adds an empty entry, so the header line has as many tabs as the
        // rows below it.
        headers << (h != nullptr ? Flat(h->text()) : QString());
    }
    lines << headers.join(QLatin1Char('\t'));
    for (int r = top; r <= bottom; ++r) {
        QStringList cells;
        for (int c = left; c <= right; ++c) {
            // Inside a selected range; the address column's cells are part of the block even
            // though they cannot be selected on their own.
            const bool inBlock = std::any_of(ranges.begin(), ranges.end(), [r, c](const auto& b) {
                return r >= b.topRow() && r <= b.bottomRow() && c >= b.leftColumn() &&
                       c <= b.rightColumn();
            });
            const QTableWidgetItem* item = grid.item(r, c);
            cells << (inBlock && item != nullptr ? Flat(item->text()) : QString());
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    // join sets breaks only between lines; the extra one ends the last row.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void InstallGridCopy(QTableWidget* grid) {
    if (grid == nullptr) {
        return;
    }
    grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->installEventFilter(new GridCopyKeys(grid));
}

} // namespace orvane
