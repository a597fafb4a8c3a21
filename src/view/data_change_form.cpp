/*
 * Runs a dialog that edits one value through one of five panels: decimal, hex, a single bit, a
 * binary word or a formatted value. The caller fills a panel with a Set method and picks it with
 * ShowPanel, which also decides which field Button1Click reads. That handler passes the typed text
 * to the core's entry checks, except for the single bit, then stores the result and closes through
 * Confirm, reports through Refuse and stays open, or rejects. An event filter screens typed keys
 * beforehand.
 */
#include "view/data_change_form.h"

#include "core/formats.h"
#include "core/value_edit.h"
#include "ui_data_change_form.h"
#include "view/core_text.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>
#include <exception>

namespace orvane {

namespace {

constexpr int kClientWidth = 296;
constexpr int kClientHeight = 217;

// The binary mask: `digits` digit places in groups of four, blank placeholders.
QString BinaryMask(int digits) {
    // In a Qt input mask '0' admits a digit but does not require one, and ";_" sets the blank
    // character. Eight digits give "0000 0000;_".
    QString mask;
    for (int i = 0; i < digits; ++i) {
        if (i > 0 && i % 4 == 0) {
            mask += QLatin1Char(' ');
        }
        mask += QLatin1Char('0');
    }
    return mask + QStringLiteral(";_");
}

} // namespace

TDataChangeForm::TDataChangeForm(QWidget* parent)
    : QDialog(parent), DecimalSeparator(QLocale().decimalPoint()),
      ui_(std::make_unique<Ui::TDataChangeForm>()) {
    ui_->setupUi(this);
    // Single border, system menu only.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setModal(true);

    // Core messages break their lines with \r, which is turned into \n for the box only; Refuse
    // keeps the original text in lastError_.
    ErrorBox = [this](const QString& text) {
        QString shown = text;
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), shown,
                        QMessageBox::Yes, this);
        box.setDefaultButton(QMessageBox::Yes);
        box.exec();
    };

    connect(ui_->Button1, &QPushButton::clicked, this, &TDataChangeForm::Button1Click);
    connect(ui_->Button2, &QPushButton::clicked, this, &TDataChangeForm::Button2Click);
    // edHex takes everything but shows it in upper case, pasted text included.
    connect(ui_->edHex, &QLineEdit::textEdited, this, [this](const QString& text) {
        // setText does not emit textEdited, so this handler does not call itself. It does move the
        // cursor to the end, hence the saved position.
        const QString upper = text.toUpper();
        if (upper != text) {
            const int pos = ui_->edHex->cursorPosition();
            ui_->edHex->setText(upper);
            ui_->edHex->setCursorPosition(pos);
        }
    });
    for (QLineEdit* e : {ui_->edWord, ui_->edBinInt, ui_->edFlatInt}) {
        e->installEventFilter(this);
    }
    ShowPanel(Panel::Dec);
}

TDataChangeForm::~TDataChangeForm() = default;

void TDataChangeForm::SetTitle(const QString& title, const QString& addr) {
    ui_->lblTitle->setText(title);
    ui_->lblAddr->setText(addr);
}

void TDataChangeForm::ShowPanel(Panel panel) {
    panel_ = panel;
    ui_->plDec->setVisible(panel == Panel::Dec);
    ui_->plHex->setVisible(panel == Panel::Hex);
    ui_->plBin->setVisible(panel == Panel::Bin);
    ui_->plBBin->setVisible(panel == Panel::BBin);
    ui_->plFlatInt->setVisible(panel == Panel::FlatInt);
    QWidget* focus = nullptr;
    switch (panel) {
    case Panel::Dec:
        focus = ui_->edWord;
        break;
    case Panel::Hex:
        focus = ui_->edHex;
        break;
    case Panel::Bin:
        // Focus follows the button checked at this moment, so SetBoolean has to come before
        // ShowPanel for the two to agree.
        focus = ui_->rbTrue->isChecked() ? ui_->rbTrue : ui_->rbFalse;
        break;
    case Panel::BBin:
        focus = ui_->edBinInt;
        break;
    case Panel::FlatInt:
        focus = ui_->edFlatInt;
        break;
    }
    focus->setFocus();
}

void TDataChangeForm::SetWord(const QString& text) {
    ui_->edWord->setText(text);
    ui_->edWord->selectAll();
}

void TDataChangeForm::SetHex(const QString& text, int maxLength) {
    // The limit goes first because setText cuts its text to the limit in force. Upper case is
    // applied here since the textEdited handler sees only user edits.
    ui_->edHex->setMaxLength(maxLength);
    ui_->edHex->setText(text.toUpper());
    ui_->edHex->selectAll();
}

void TDataChangeForm::SetBoolean(bool state) {
    ui_->rbTrue->setChecked(state);
    // Qt ignores unchecking the checked button of an exclusive group, so there a false state takes
    // effect through this second call.
    ui_->rbFalse->setChecked(!state);
}

void TDataChangeForm::SetBinary(const QString& digits, int digitCount) {
    // Kept for CheckBinEntry, which gets the expected digit count along with the digits.
    binDigits_ = digitCount;
    ui_->edBinInt->setInputMask(BinaryMask(digitCount));
    // Digits plus the blanks between groups: 16 digits give 16 + 15 / 4 = 19 places, the length of
    // the mask.
    ui_->edBinInt->setMaxLength(digitCount + (digitCount - 1) / 4);
    ui_->edBinInt->setText(digits);
    ui_->edBinInt->setCursorPosition(0);
}

void TDataChangeForm::SetFlatInt(int code, const QString& text) {
    // This code selects the caption here, the key filter in FilterAccepts and the check in
    // Button1Click, so all three follow the same format.
    FlatIntIndex = code;
    ui_->lblFlatInt->setText(CoreText(FormatName(code)));
    ui_->edFlatInt->setInputMask(QString());
    ui_->edFlatInt->setMaxLength(32767);
    ui_->edFlatInt->setText(text);
    ui_->edFlatInt->selectAll();
}

QPoint TDataChangeForm::CursorPlacement(const QWidget* mainWindow, const QPoint& cursor) {
    const QWidget* w = mainWindow != nullptr ? mainWindow->window() : nullptr;
    if (w == nullptr) {
        return cursor;
    }
    // The result is the cursor shifted by the window's frame thickness. With the frame at (100,
    // 50), its client area at (108, 81) and the cursor at (400, 300), this is (508, 381) - (100,
    // 50) = (408, 331).
    return w->mapToGlobal(cursor) - w->frameGeometry().topLeft();
}

void TDataChangeForm::PlaceAtCursor(const QWidget* mainWindow) {
    const QPoint cursor = QCursor::pos();
    QPoint p = CursorPlacement(mainWindow, cursor);
    QScreen* screen = QGuiApplication::screenAt(cursor);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        // A dialog partly off the screen could not be answered.
        const QRect avail = screen->availableGeometry();
        // Until the window has been shown, frameGeometry may not include the frame; the client
        // size serves as a lower bound.
        const QSize size = frameGeometry().size().expandedTo(QSize(kClientWidth, kClientHeight));
        // QRect::right() is left + width - 1, hence the + 1: on a screen 1920 wide from 0, a width
        // of 296 limits x to 1624. The outer max lets the left edge win when the dialog does not
        // fit.
        p.setX(std::max(avail.left(), std::min(p.x(), avail.right() + 1 - size.width())));
        p.setY(std::max(avail.top(), std::min(p.y(), avail.bottom() + 1 - size.height())));
    }
    move(p);
}

void TDataChangeForm::Refuse(const QString& message) {
    // Recorded before the box opens and even when ErrorBox is empty. The dialog stays open for
    // another try.
    lastError_ = message;
    if (ErrorBox) {
        ErrorBox(message);
    }
}

void TDataChangeForm::Confirm() {
    // Set before accept() so that code reacting to the close already sees it; callers store the
    // new value before coming here.
    ChangXg = true;
    accept();
}

void TDataChangeForm::Button1Click() {
    switch (panel_) {
    case Panel::Dec: {
        const EntryResult r = CheckDecEntry(ui_->edWord->text().toStdString());
        if (r.outcome == EntryOutcome::Refused) {
            Refuse(CoreText(r.message));
            return;
        }
        // An outcome neither refused nor accepted closes the dialog as a cancel, without a
        // message.
        if (r.accepted()) {
            NewValue = r.value;
            Confirm();
        } else {
            reject();
        }
        return;
    }
    case Panel::Hex: {
        // Hex has no refusal branch: whatever is not accepted closes the dialog silently.
        const EntryResult r = CheckHexEntry(ui_->edHex->text().toStdString());
        if (r.accepted()) {
            NewValue = r.value;
            Confirm();
        } else {
            reject();
        }
        return;
    }
    case Panel::Bin:
        NewBoolean = ui_->rbTrue->isChecked();
        Confirm();
        return;
    case Panel::BBin: {
        // The mask's group blanks are not part of the value.
        QString digits = ui_->edBinInt->text();
        digits.remove(QLatin1Char(' '));
        const EntryResult r = CheckBinEntry(digits.toStdString(), binDigits_);
        // Unlike the other panels, every outcome short of acceptance is reported here and keeps
        // the dialog open.
        if (!r.accepted()) {
            Refuse(CoreText(r.message));
            return;
        }
        NewValue = r.value;
        Confirm();
        return;
    }
    case Panel::FlatInt:
        try {
            const std::string text = ui_->edFlatInt->text().toStdString();
            const EntryResult r =
                CheckFlatIntEntry(FlatIntIndex, text, FlatIntRange{Addr, Len, StartAddr},
                                  DecimalSeparator.toStdString());
            if (r.outcome == EntryOutcome::Refused) {
                Refuse(CoreText(r.message));
                return;
            }
            if (!r.accepted()) {
                reject();
                return;
            }
            NewFlatInt = QString::fromStdString(r.text);
            // A standard exception during the check ends as a cancel, so it does not escape into
            // Qt's event loop.
            Confirm();
        } catch (const std::exception&) {
            reject();
        }
        return;
    }
}

void TDataChangeForm::Button2Click() {
    reject();
}

bool TDataChangeForm::FilterAccepts(const QLineEdit* edit, char32_t ch) const {
    EditFilter filter = EditFilter::Everything;
    if (edit == ui_->edWord) {
        filter = EditFilter::Digits;
    } else if (edit == ui_->edBinInt) {
        filter = EditFilter::Bits;
    } else if (edit == ui_->edFlatInt) {
        filter = FlatIntFilter(FlatIntIndex);
    }
    // The qualifier is needed: the member of the same name hides the free function.
    return orvane::FilterAccepts(filter, ch);
}

bool TDataChangeForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (edit != nullptr && !text.isEmpty()) {
            // Whole code points are tested, so a surrogate pair counts as one character. One
            // unacceptable character drops the entire key event.
            for (const char32_t ch : text.toUcs4()) {
                // Control keys (Backspace, shortcuts) keep their meaning.
                if (ch < 0x20 || ch == 0x7F) {
                    continue;
                }
                if (!FilterAccepts(edit, ch)) {
                    return true;
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvane
