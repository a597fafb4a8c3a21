// The TLS settings of the Modbus TCP link ("TLS 设置"), opened by the connection settings
// dialog's TLS… button: the CA certificate, the client certificate, its private key (each a
// file field with a browse button) and the optional server name.
//
// The dialog edits a copy: Edit() answers the new values when the user pressed 确定, nothing
// otherwise. Names are taken without the blanks around them; a file that does not exist is
// kept as typed (the connect then says why it cannot be used).
#pragma once

#include "config/link_settings.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;

namespace Ui {
class TTlsSettingsForm;
} // namespace Ui

namespace orvane {

class TTlsSettingsForm : public QDialog {
    Q_OBJECT

public:
    explicit TTlsSettingsForm(const TlsLinkSettings& settings, QWidget* parent = nullptr);
    ~TTlsSettingsForm() override;
    TTlsSettingsForm(const TTlsSettingsForm&) = delete;
    TTlsSettingsForm& operator=(const TTlsSettingsForm&) = delete;

    // Shows the dialog modally over `parent`; the edited values when accepted.
    static std::optional<TlsLinkSettings> Edit(const TlsLinkSettings& settings, QWidget* parent);

    // The fields' values over the settings the dialog was made with (Enabled stays).
    TlsLinkSettings Values() const;
    Ui::TTlsSettingsForm& ui() { return *ui_; }

    // Stand-in for the file chooser while set (tests): the field's current text, the chosen
    // file or an empty text for none.
    static std::function<QString(const QString&)> ChooseFileSource;

private:
    void Browse(QLineEdit* field, const QString& title);

    std::unique_ptr<Ui::TTlsSettingsForm> ui_;
    TlsLinkSettings settings_;
};

} // namespace orvane
