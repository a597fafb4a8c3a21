#include "view/number_edit.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace orvane {

namespace {

// Ten digits at most: beyond the limit of every field, within 64 bits.
constexpr int kMaxDigits = 10;

std::optional<qint64> DigitsValue(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > kMaxDigits) {
        return std::nullopt;
    }
    qint64 v = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

} // namespace

TNumberEdit::TNumberEdit(QWidget* parent) : QSpinBox(parent) {
    // The line edit's own signal: the spin box reports only texts within its limits.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { PaintOverLimit(); });
}

QString TNumberEdit::LimitMessage() const {
    return caption_ + tr("超限,不能大于 ") + QString::number(maximum());
}

std::optional<qint64> TNumberEdit::TypedNumber() const {
    QString t = lineEdit()->displayText();
    if (!prefix().isEmpty() && t.startsWith(prefix())) {
        t.remove(0, prefix().size());
    }
    if (!suffix().isEmpty() && t.endsWith(suffix())) {
        t.chop(suffix().size());
    }
    return DigitsValue(t);
}

bool TNumberEdit::OverLimit() const {
    const std::optional<qint64> typed = TypedNumber();
    return typed && *typed > maximum();
}

qint64 TNumberEdit::Number() const {
    return OverLimit() ? *TypedNumber() : value();
}

QValidator::State TNumberEdit::validate(QString& input, int& pos) const {
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state != QValidator::Invalid) {
        return state;
    }
    QString t = input;
    if (!prefix().isEmpty() && t.startsWith(prefix())) {
        t.remove(0, prefix().size());
    }
    if (!suffix().isEmpty() && t.endsWith(suffix())) {
        t.chop(suffix().size());
    }
    // Digits beyond the maximum stay, to be reported; other text is refused as before.
    const std::optional<qint64> typed = DigitsValue(t);
    return typed && *typed > maximum() ? QValidator::Intermediate : state;
}

void TNumberEdit::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && OverLimit()) {
        // The spin box would put its last value back; the digits stay and the key goes on to
        // the page, whose action refuses the number with the same message.
        emit limitExceeded(LimitMessage());
        event->ignore();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void TNumberEdit::focusOutEvent(QFocusEvent* event) {
    if (!OverLimit()) {
        QSpinBox::focusOutEvent(event);
        return;
    }
    const QString typed = lineEdit()->text();
    QSpinBox::focusOutEvent(event); // puts the last value back ...
    lineEdit()->setText(typed);     // ... and the typed digits stay
    emit limitExceeded(LimitMessage());
}

void TNumberEdit::PaintOverLimit() {
    const bool over = OverLimit();
    if (over == painted_) {
        return;
    }
    painted_ = over;
    QPalette p = palette();
    if (over) {
        const bool dark = p.color(QPalette::Base).lightness() < 128;
        p.setColor(QPalette::Text, dark ? QColor(0xFF, 0x70, 0x70) : QColor(Qt::red));
        setPalette(p);
        ownTip_ = toolTip();
        setToolTip(LimitMessage());
    } else {
        setPalette(QPalette());
        setToolTip(ownTip_);
    }
}

qint64 NumberOf(const QSpinBox* box) {
    if (const auto* edit = qobject_cast<const TNumberEdit*>(box)) {
        return edit->Number();
    }
    return box != nullptr ? box->value() : 0;
}

} // namespace orvane
