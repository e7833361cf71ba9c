#pragma once

#include <QStringList>

// The user's preferred languages, most preferred first, as BCP 47 tags ("es-ES", "en-US").
class Languages
{
public:
    virtual ~Languages() = default;
    virtual QStringList preferredLanguages() = 0;
};

// Linux backend: LANGUAGE, then LC_ALL / LC_MESSAGES / LANG, through QLocale.
class SystemLanguages final : public Languages
{
public:
    QStringList preferredLanguages() override;
};

// ID-based translations (.qm files in "<resources>/translations", "papernest_<lang>.qm").
// A message's id is its key; a key without a translation answers the key itself.
//
// Qt's own texts (the file dialog's "Look in", "File name", "Save", the message boxes' "Yes"
// and "No") come from Qt's catalogue of the first preferred language that has one
// ("qtbase_<lang>.qm" in Qt's translations folder, package qt6-translations-l10n on Debian);
// none for a user who prefers English first.
class Translations
{
public:
    // Installs the best catalogue for the languages into the running application (English
    // when none matches), and Qt's catalogue for them. Safe to call again: the previous
    // catalogues are replaced. Answers whether one of ours was found.
    static bool install(const QStringList &languages);
    // The Qt catalogue installed by the last install(), or empty ("qtbase_es").
    static QString qtCatalogue();
    static QString text(const QString &key);
};

// The names the built-in templates show. Their files keep their English names on disk
// (they are copied under those names); where a list shows a built-in template's name, a
// Spanish user (first preferred language "es" or "es-es") reads it in Spanish:
// "Document.docx" -> "Documento.docx". Every other name, and every name for anyone else,
// is shown as it is.
namespace TemplateDisplayNames {
QString displayName(const QString &templateName, bool spanish);
} // namespace TemplateDisplayNames
