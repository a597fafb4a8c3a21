/*
 * Installs Qt's translator first and the program's own second, which makes the program's the first
 * one asked, as Qt searches the latest installed translator first.
 */
#include "app/translation_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>

namespace orvane {

QStringList UiTranslation::ProgramTranslationFolders(const QString& programFolder) {
    const QDir dir(programFolder);
    return {QDir::cleanPath(dir.filePath(QStringLiteral("../share/orvane/translations"))),
            QDir::cleanPath(dir.filePath(QStringLiteral("translations")))};
}

UiTranslation::UiTranslation(UiLanguage language, const QString& programFolder) {
    const QLocale locale = language == UiLanguage::English
                               ? QLocale(QLocale::English, QLocale::UnitedStates)
                               : QLocale(QLocale::Chinese, QLocale::China);
    auto qt = std::make_unique<QTranslator>();
    // A missing Qt translation is passed over silently; it does not affect ProgramTextsLoaded().
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The application keeps the raw pointer. It stays valid when the vector grows, because
        // only the unique_ptr moves.
        QCoreApplication::installTranslator(qt.get());
        translators_.push_back(std::move(qt));
    }
    if (language == UiLanguage::Chinese) {
        return; // the program's own texts are Chinese
    }
    // Stays false unless one of the folders below yields a file.
    programLoaded_ = false;
    for (const QString& folder : ProgramTranslationFolders(programFolder)) {
        auto own = std::make_unique<QTranslator>();
        if (own->load(QStringLiteral("orvane_") + QLatin1String(UiLanguageCode(language)),
                      folder)) {
            QCoreApplication::installTranslator(own.get());
            translators_.push_back(std::move(own));
            programLoaded_ = true;
            // The first folder with a loadable file wins, so an installed translation hides one
            // beside the program.
            break;
        }
    }
}

UiTranslation::~UiTranslation() {
    // Taken out while the translators still exist; the vector frees them afterwards.
    for (const auto& t : translators_) {
        QCoreApplication::removeTranslator(t.get());
    }
}

} // namespace orvane
