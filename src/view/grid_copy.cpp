#include "view/grid_copy.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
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
    // One block; should several be selected, their bounding block with the gaps empty. The
    // block is taken as the grid shows it: columns in their visual order (the tag columns sit
    // after the address column though they are the model's last ones).
    const QHeaderView* header = grid.horizontalHeader();
    int top = ranges.front().topRow();
    int bottom = ranges.front().bottomRow();
    int left = header->visualIndex(ranges.front().leftColumn());
    int right = left;
    for (const QTableWidgetSelectionRange& r : ranges) {
        top = std::min(top, r.topRow());
        bottom = std::max(bottom, r.bottomRow());
        for (int c = r.leftColumn(); c <= r.rightColumn(); ++c) {
            left = std::min(left, header->visualIndex(c));
            right = std::max(right, header->visualIndex(c));
        }
    }
    QStringList lines;
    QStringList headers;
    for (int v = left; v <= right; ++v) {
        const QTableWidgetItem* h = grid.horizontalHeaderItem(header->logicalIndex(v));
        headers << (h != nullptr ? Flat(h->text()) : QString());
    }
    lines << headers.join(QLatin1Char('\t'));
    for (int r = top; r <= bottom; ++r) {
        QStringList cells;
        for (int v = left; v <= right; ++v) {
            const int c = header->logicalIndex(v);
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
