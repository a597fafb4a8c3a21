// A label that never widens its window: when its text does not fit the width the layout gives
// it, it paints the text shortened with an ellipsis and shows the whole text as its tooltip.
// text() stays the whole text. Used for the status bar panes, the command composer's previews
// and the sponsor labels, whose texts change while the program runs.
//
// Everything here runs on the window's thread.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace orvane {

class TElideLabel : public QLabel {
    Q_OBJECT

public:
    explicit TElideLabel(QWidget* parent = nullptr);

    // Hides QLabel::setText so that the tooltip follows at once; a text set through a QLabel
    // pointer is caught up with at the next resize or paint.
    void setText(const QString& text);
    void setToolTip(const QString& tip);

    // The text as it is painted now: the whole text, or its shortened form.
    QString ShownText() const;
    bool Elided() const { return ShownText() != text(); }

    // Width the whole text needs, margins and indent included.
    int FullTextWidth() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SyncToolTip();

    QString ownTip_; // the tooltip given by the program, shown while the text fits
    // The last shortening and what it was made for: measuring a text lays it out, which a
    // status pane repainted with the status bar would otherwise do on every paint.
    struct Shortened {
        QString whole;
        int room = -1;
        QFont font;
        QString shown;
    };
    mutable Shortened cache_;
};

} // namespace orvane
