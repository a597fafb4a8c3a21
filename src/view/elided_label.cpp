/*
 * Picks the form of the text that fits the label's current width and paints it, while the base
 * class keeps the whole text. Text, tooltip, resize and paint calls all lead to SyncToolTip, which
 * asks ShownText through Elided and sets the tooltip to match. ShownText measures only when its
 * cached inputs differ, so repeated paints stay cheap.
 */
#include "view/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace orvane {

TElideLabel::TElideLabel(QWidget* parent) : QLabel(parent) {
    // Markup would be measured as literal characters by ShownText, so the text is kept plain.
    setTextFormat(Qt::PlainText);
}

void TElideLabel::setText(const QString& text) {
    // Must precede SyncToolTip: a form left from the old text could otherwise be chosen for the
    // new one.
    shorter_.clear();
    QLabel::setText(text);
    SyncToolTip();
}

void TElideLabel::SetTexts(const QString& whole, const QStringList& shorter) {
    if (shorter_ != shorter) {
        shorter_ = shorter;
        cache_.room = -1;
        // QLabel::setText does nothing for an unchanged text, so new forms alone need their own
        // repaint.
        update();
    }
    QLabel::setText(whole);
    SyncToolTip();
}

void TElideLabel::setToolTip(const QString& tip) {
    ownTip_ = tip;
    SyncToolTip();
}

int TElideLabel::FullTextWidth() const {
    const QMargins m = contentsMargins();
    const int shift = indent() > 0 ? indent() : 0;
    return fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + shift + 2 * margin();
}

QString TElideLabel::ShownText() const {
    const QString whole = text();
    // A text with line breaks is never shortened; paintEvent leaves it to QLabel.
    if (whole.isEmpty() || whole.contains(QLatin1Char('\n'))) {
        return whole;
    }
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // A contents rect 100 wide with margin 2 and indent 5 leaves 100 - 4 - 5 = 91; a negative
    // indent counts as 0.
    const int room = r.width() - (indent() > 0 ? indent() : 0);
    if (cache_.room == room && cache_.whole == whole && cache_.shorter == shorter_ &&
        cache_.font == font()) {
        return cache_.shown;
    }
    cache_.whole = whole;
    cache_.shorter = shorter_;
    cache_.room = room;
    cache_.font = font();
    const QFontMetrics metrics = fontMetrics();
    cache_.shown.clear();
    // Index -1 stands for the whole text, so it is tried first, even when there are no shorter
    // forms.
    for (qsizetype i = -1; i < shorter_.size() && cache_.shown.isEmpty(); ++i) {
        const QString& form = i < 0 ? whole : shorter_[i];
        if (metrics.horizontalAdvance(form) <= room) {
            cache_.shown = form;
        }
    }
    if (cache_.shown.isEmpty()) {
        const QString& last = shorter_.isEmpty() ? whole : shorter_.back();
        cache_.shown = metrics.elidedText(last, Qt::ElideRight, std::max(room, 0));
    }
    return cache_.shown;
}

QSize TElideLabel::minimumSizeHint() const {
    // As high as the label wants, as narrow as an ellipsis: the layout decides the width.
    const QSize full = QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    const int narrow =
        fontMetrics().horizontalAdvance(QStringLiteral("…")) + m.left() + m.right() + 2 * margin();
    // A text narrower than the ellipsis keeps its own smaller width.
    return {std::min(full.width(), narrow), full.height()};
}

void TElideLabel::paintEvent(QPaintEvent* event) {
    SyncToolTip();
    const QString shown = ShownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    drawFrame(&p);
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&p, r,
                          static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), shown, foregroundRole());
}

void TElideLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    SyncToolTip();
}

void TElideLabel::changeEvent(QEvent* event) {
    cache_.room = -1; // a new font, style or screen measures anew
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        SyncToolTip();
    }
}

void TElideLabel::SyncToolTip() {
    const QString tip = Elided() ? text() : ownTip_;
    // Runs on every paint, so an unchanged tip is not set again.
    if (QLabel::toolTip() != tip) {
        QLabel::setToolTip(tip);
    }
}

} // namespace orvane
