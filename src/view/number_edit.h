// A numeric edit that never changes typed digits silently: a number typed beyond the maximum
// stays as typed (in red, with its message as tooltip) instead of losing its last digit, and
// when the user finishes it (Enter or leaving the edit) the edit reports the field's message,
// caption + "超限,不能大于 " + maximum (for the read length that is the read's own message,
// "数据长度超限,不能大于 120"). value() keeps the last number within the limits; TypedNumber()
// tells what the user typed, so that an action using the field can refuse it with that
// message.
//
// Everything here runs on the window's thread.
#pragma once

#include <QSpinBox>
#include <QString>
#include <optional>

namespace orvane {

class TNumberEdit : public QSpinBox {
    Q_OBJECT

public:
    explicit TNumberEdit(QWidget* parent = nullptr);

    // The field's caption in its message.
    void SetLimitCaption(const QString& caption) { caption_ = caption; }
    QString LimitMessage() const;

    // The whole number in the text, also one beyond the maximum; nothing for other text.
    std::optional<qint64> TypedNumber() const;
    bool OverLimit() const;
    // The typed number where it is over the limit, else value().
    qint64 Number() const;

    QValidator::State validate(QString& input, int& pos) const override;

signals:
    // Editing finished with a number beyond the maximum; `message` is the field's message.
    void limitExceeded(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void PaintOverLimit();

    QString caption_;
    QString ownTip_; // the tooltip while the number is within the limits
    bool painted_ = false;
};

// Reads an edit that may be a TNumberEdit: its Number(), else its value().
qint64 NumberOf(const QSpinBox* box);

} // namespace orvane
