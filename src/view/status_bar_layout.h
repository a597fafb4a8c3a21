// The row of a status bar, shared out by rank rather than by stretch: a fixed pane (a glyph,
// a version, a button) gets its size hint; then the flexible panes are served one rank after
// the other, each with as much of its whole text as the row has once the later ranks keep
// their reserve; the first rank also takes the room nobody wants, so the panes after it sit at
// the right. A pane that is served less than its text elides it (view/elided_label.h).
//
// A box layout shrinks every pane alike when the row is short; in a window of its designed
// size that left the result of a request three characters and the statistics their whole
// text. Here the result comes first, the link state second and the statistics last.
//
// The minimum of the row does not follow the texts: the fixed panes' hints and each flexible
// pane's reserve. So no text widens the window.
//
// Everything here runs on the window's thread.
#pragma once

#include <QLayout>
#include <QList>

namespace orvane {

class TStatusBarLayout : public QLayout {
    Q_OBJECT

public:
    enum class Share {
        Fixed,  // its size hint
        First,  // served first; takes the spare room
        Second, // served next
        Last,   // what is left
    };

    explicit TStatusBarLayout(QWidget* parent = nullptr);
    ~TStatusBarLayout() override;
    TStatusBarLayout(const TStatusBarLayout&) = delete;
    TStatusBarLayout& operator=(const TStatusBarLayout&) = delete;

    // Appends `widget` to the row. `reserve`: the width a flexible pane keeps while an
    // earlier rank is served (its whole text where that is narrower); -1 its minimum size.
    void AddWidget(QWidget* widget, Share share, int reserve = -1);
    // Puts `widget` before `before` in the row (at the end when `before` is not in it).
    void InsertWidget(QWidget* before, QWidget* widget, Share share, int reserve = -1);

    void addItem(QLayoutItem* item) override; // a fixed pane
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    struct Entry {
        QLayoutItem* item = nullptr;
        Share share = Share::Fixed;
        int reserve = -1;
    };
    int Reserve(const Entry& e) const;
    static int FlexibleMinimum(const Entry& e);
    int Spacing() const;
    int Height(bool minimum) const;

    QList<Entry> entries_;
};

} // namespace orvane
