// A label that never widens its window: when its text does not fit the width the layout gives
// it, it paints the text shortened with an ellipsis and shows the whole text as its tooltip.
// text() stays the whole text. Used for the status bar panes, the command composer's previews
// and the sponsor labels, whose texts change while the program runs. A label may also carry
// shorter forms of its text (SetTexts): where the whole text does not fit, the longest form
// that fits is painted, and the shortest is elided where none does.
//
// Everything here runs on the window's thread.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>

namespace orvane {

class TElideLabel : public QLabel {
    Q_OBJECT

public:
    explicit TElideLabel(QWidget* parent = nullptr);

    // Hides QLabel::setText so that the tooltip follows at once; a text set through a QLabel
    // pointer is caught up with at the next resize or paint. Drops the shorter forms.
    void setText(const QString& text);
    // The whole text and its shorter forms, longest first.
    void SetTexts(const QString& whole, const QStringList& shorter);
    const QStringList& ShorterForms() const { return shorter_; }
    void setToolTip(const QString& tip);

    // The text as it is painted now: the whole text, a shorter form, or one cut short.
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
    QStringList shorter_;
    // The last shortening and what it was made for: measuring a text lays it out, which a
    // status pane repainted with the status bar would otherwise do on every paint.
    struct Shortened {
        QString whole;
        QStringList shorter;
        int room = -1;
        QFont font;
        QString shown;
    };
    mutable Shortened cache_;
};

} // namespace orvane
