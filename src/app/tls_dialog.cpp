/*
 * Fills four text fields from a copy of the TLS settings and reads them back on request. Edit runs
 * the dialog modally and calls Values only after it was accepted; Browse writes a chosen path into
 * its field and nowhere else, so a cancel discards it with the rest. Values starts from the copy
 * kept at construction, which carries through whatever has no field here.
 */
#include "app/tls_dialog.h"

#include "app/main_window.h"
#include "ui_tls_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

namespace orvane {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A field holding nothing but blanks becomes an empty text.
std::string Trimmed(const QLineEdit* field) {
    return field->text().trimmed().toStdString();
}

} // namespace

// Static, so one function serves every dialog of the process until it is cleared.
std::function<QString(const QString&)> TTlsSettingsForm::ChooseFileSource;

TTlsSettingsForm::TTlsSettingsForm(const TlsLinkSettings& settings, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TTlsSettingsForm>()), settings_(settings) {
    ui_->setupUi(this);
    setFont(WindowFont());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto& u = *ui_;
    // button() answers null for a standard button the box lacks, so the form must keep both Ok and
    // Cancel.
    u.BtnBoxTls->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    u.BtnBoxTls->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    connect(u.BtnBoxTls, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(u.BtnBoxTls, &QDialogButtonBox::rejected, this, &QDialog::reject);

    u.edtCAFile->setText(Q(settings.CAFile));
    u.edtCertFile->setText(Q(settings.CertFile));
    u.edtKeyFile->setText(Q(settings.KeyFile));
    u.edtServerName->setText(Q(settings.ServerName));
    connect(u.btnCAFile, &QToolButton::clicked, this,
            [this] { Browse(ui_->edtCAFile, tr("选择 CA 证书")); });
    connect(u.btnCertFile, &QToolButton::clicked, this,
            [this] { Browse(ui_->edtCertFile, tr("选择客户端证书")); });
    connect(u.btnKeyFile, &QToolButton::clicked, this,
            [this] { Browse(ui_->edtKeyFile, tr("选择私钥")); });
    // Long paths scroll inside their fields; the dialog keeps its width.
    for (QLineEdit* field : {u.edtCAFile, u.edtCertFile, u.edtKeyFile}) {
        field->setMinimumWidth(220);
    }
}

// Defined here, where the Ui class is complete: unique_ptr needs that to delete it, and the header
// merely declares it.
TTlsSettingsForm::~TTlsSettingsForm() = default;

std::optional<TlsLinkSettings> TTlsSettingsForm::Edit(const TlsLinkSettings& settings,
                                                      QWidget* parent) {
    TTlsSettingsForm dialog(settings, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // Read while the dialog, a local object, still exists; the result is an independent copy.
    return dialog.Values();
}

TlsLinkSettings TTlsSettingsForm::Values() const {
    TlsLinkSettings s = settings_;
    const auto& u = *ui_;
    s.CAFile = Trimmed(u.edtCAFile);
    s.CertFile = Trimmed(u.edtCertFile);
    s.KeyFile = Trimmed(u.edtKeyFile);
    s.ServerName = Trimmed(u.edtServerName);
    return s;
}

void TTlsSettingsForm::Browse(QLineEdit* field, const QString& title) {
    const QString current = field->text().trimmed();
    QString chosen;
    if (ChooseFileSource) {
        chosen = ChooseFileSource(current);
    } else {
        // A field with "/etc/tls/ca.pem" opens the chooser in "/etc/tls".
        const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
        chosen = QFileDialog::getOpenFileName(
            this, title, folder, tr("PEM 文件 (*.pem *.crt *.cer *.key);;所有文件 (*)"));
    }
    // An empty answer means nothing was chosen, and the typed text stays.
    if (!chosen.isEmpty()) {
        field->setText(chosen);
    }
}

} // namespace orvane
