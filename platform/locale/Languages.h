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
class Translations
{
public:
    // Installs the best catalogue for the languages into the running application (English
    // when none matches). Safe to call again: the previous catalogue is replaced.
    static bool install(const QStringList &languages);
    static QString text(const QString &key);
};
