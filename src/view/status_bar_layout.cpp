/*
 * Shares the width of one row among panes by rank. The entries hold the layout items in display
 * order, each with its rank and reserve; sizeHint and minimumSize report to the parent what the
 * row wants and needs, and setGeometry turns the width really given into one width per pane. Items
 * that report themselves empty, such as hidden widgets, are left out of each of these sums, so
 * they cost neither width nor a gap. Changes to the list call invalidate() so that Qt asks again.
 */
#include "view/status_bar_layout.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

namespace orvane {

namespace {

// Between two panes, as the status bar puts it.
constexpr int kSpacing = 6;

// Fixed gives -1, which matches no round of the loop in setGeometry and never counts as a later
// rank there.
int Rank(TStatusBarLayout::Share share) {
    switch (share) {
    case TStatusBarLayout::Share::First:
        return 0;
    case TStatusBarLayout::Share::Second:
        return 1;
    case TStatusBarLayout::Share::Last:
        return 2;
    case TStatusBarLayout::Share::Fixed:
        break;
    }
    return -1;
}

} // namespace

TStatusBarLayout::TStatusBarLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(kSpacing);
}

// The items belong to the layout, the widgets do not: deleting a QWidgetItem leaves its widget to
// the parent widget.
TStatusBarLayout::~TStatusBarLayout() {
    for (Entry& e : entries_) {
        delete e.item;
    }
}

void TStatusBarLayout::AddWidget(QWidget* widget, Share share, int reserve) {
    InsertWidget(nullptr, widget, share, reserve);
}

// addChildWidget gives the widget the layout's parent widget. The null test on `before` matters
// because an item without a widget also returns null and would otherwise match.
void TStatusBarLayout::InsertWidget(QWidget* before, QWidget* widget, Share share, int reserve) {
    addChildWidget(widget);
    qsizetype at = entries_.size();
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (before != nullptr && entries_[i].item->widget() == before) {
            at = i;
            break;
        }
    }
    entries_.insert(at, Entry{new QWidgetItem(widget), share, reserve});
    invalidate();
}

void TStatusBarLayout::addItem(QLayoutItem* item) {
    entries_.append(Entry{item, Share::Fixed, -1});
    invalidate();
}

QLayoutItem* TStatusBarLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

// The caller owns the returned item from here on. Null for an index out of range is what Qt's
// loops over a layout stop at.
QLayoutItem* TStatusBarLayout::takeAt(int index) {
    if (index < 0 || index >= entries_.size()) {
        return nullptr;
    }
    QLayoutItem* item = entries_.takeAt(index).item;
    invalidate();
    return item;
}

int TStatusBarLayout::count() const {
    return static_cast<int>(entries_.size());
}

// QLayout may report a negative spacing when none applies; that must not add width to the row.
int TStatusBarLayout::Spacing() const {
    return std::max(spacing(), 0);
}

// A reserve of 120 for a pane whose text needs 80 holds back only 80.
int TStatusBarLayout::Reserve(const Entry& e) const {
    const int minimum = e.item->minimumSize().width();
    if (e.reserve < 0) {
        return minimum;
    }
    return std::min(e.reserve, e.item->sizeHint().width());
}

int TStatusBarLayout::FlexibleMinimum(const Entry& e) {
    // An explicit minimum of the widget only: that of a label follows its text.
    const QWidget* w = e.item->widget();
    return w != nullptr ? w->minimumWidth() : 0;
}

int TStatusBarLayout::Height(bool minimum) const {
    int h = 0;
    for (const Entry& e : entries_) {
        if (!e.item->isEmpty()) {
            h = std::max(h, minimum ? e.item->minimumSize().height() : e.item->sizeHint().height());
        }
    }
    return h;
}

// The gaps lie between shown panes: widths of 100 and 50 with a spacing of 6 give 156, and an
// empty row has no gap rather than minus one.
QSize TStatusBarLayout::sizeHint() const {
    int w = 0;
    int n = 0;
    for (const Entry& e : entries_) {
        if (!e.item->isEmpty()) {
            w += e.item->sizeHint().width();
            ++n;
        }
    }
    const QMargins m = contentsMargins();
    return {w + Spacing() * std::max(n - 1, 0) + m.left() + m.right(),
            Height(false) + m.top() + m.bottom()};
}

// Flexible panes count here with their explicit minimum width, not with their reserve, so the row
// can become narrower than the reserves add up to.
QSize TStatusBarLayout::minimumSize() const {
    int w = 0;
    int n = 0;
    for (const Entry& e : entries_) {
        if (!e.item->isEmpty()) {
            w += e.share == Share::Fixed ? e.item->sizeHint().width() : FlexibleMinimum(e);
            ++n;
        }
    }
    const QMargins m = contentsMargins();
    return {w + Spacing() * std::max(n - 1, 0) + m.left() + m.right(),
            Height(true) + m.top() + m.bottom()};
}

// Example with spacing 6 and a width of 400: Fixed 50, First wants 500, Second wants 100 (reserve
// 60), Last wants 200 (reserve 40). After the fixed pane and three gaps 332 remain. First gets 332
// - 100 = 232, Second 100 - 40 = 60, Last the remaining 40.
void TStatusBarLayout::setGeometry(const QRect& rect) {
    // Stores the rectangle that contentsRect() reads next, so it has to come first.
    QLayout::setGeometry(rect);
    const QRect r = contentsRect();
    QList<int> widths(entries_.size(), 0);
    int shown = 0;
    int room = r.width();
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.item->isEmpty()) {
            continue;
        }
        ++shown;
        if (e.share == Share::Fixed) {
            widths[i] = e.item->sizeHint().width();
            room -= widths[i];
        }
    }
    room -= Spacing() * std::max(shown - 1, 0);

    // The ranks in turn; each leaves the later ranks their reserve.
    for (int rank = 0; rank <= 2; ++rank) {
        // Panes of equal rank are served from left to right, and no reserve is kept for a
        // neighbour of the same rank.
        for (qsizetype i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (e.item->isEmpty() || Rank(e.share) != rank) {
                continue;
            }
            int later = 0;
            for (const Entry& o : entries_) {
                if (!o.item->isEmpty() && Rank(o.share) > rank) {
                    later += Reserve(o);
                }
            }
            // `room` is negative when the fixed panes alone overfill the row; the upper bound is
            // raised to 0 because std::clamp needs low <= high.
            const int give = std::clamp(std::min(e.item->sizeHint().width(), room - later), 0,
                                        std::max(room, 0));
            widths[i] = give;
            room -= give;
        }
    }
    // What nobody asked for goes to the first rank, or else the last flexible pane.
    if (room > 0) {
        // Once `spare` points at a First pane it stays there, so the leftmost of several takes the
        // room. With fixed panes only it remains -1 and the room stays empty at the right.
        qsizetype spare = -1;
        for (qsizetype i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (e.item->isEmpty() || e.share == Share::Fixed) {
                continue;
            }
            if (spare < 0 || entries_[spare].share != Share::First) {
                spare = i;
            }
        }
        if (spare >= 0) {
            widths[spare] += room;
        }
    }

    int x = r.left();
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.item->isEmpty()) {
            continue;
        }
        e.item->setGeometry(QRect(x, r.top(), widths[i], r.height()));
        x += widths[i] + Spacing();
    }
}

} // namespace orvane
