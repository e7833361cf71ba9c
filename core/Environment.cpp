#include "Environment.h"

#include "Platform.h"
#include "defaults/Defaults.h"
#include "locale/Languages.h"

std::optional<PNPopUpState> popUpStateFromRawValue(qint64 rawValue)
{
    switch (rawValue) {
    case 0:
        return PNPopUpState::transient;
    case 1:
        return PNPopUpState::semiTransient;
    case 2:
        return PNPopUpState::applicationDefined;
    default:
        return std::nullopt;
    }
}

PNPopUpState popUpStateForStoredValue(qint64 storedValue)
{
    if (storedValue == 1)
        return PNPopUpState::semiTransient;
    if (storedValue == 2)
        return PNPopUpState::applicationDefined;
    return PNPopUpState::transient;
}

bool isDarkMode()
{
    QString style = Platform::standardDefaults().stringForKey(QStringLiteral("AppleInterfaceStyle"));
    if (style.isEmpty())
        style = QStringLiteral("Light");
    return style.toLower() == QLatin1String("dark");
}

QString preferredLanguage()
{
    const QStringList languages = Platform::languages().preferredLanguages();
    return languages.isEmpty() ? QString() : languages.constFirst().toLower();
}

bool isSpanishUser()
{
    const QString language = preferredLanguage();
    return language == QLatin1String("es") || language == QLatin1String("es-es");
}

QString localizedString(const QString &key)
{
    return Translations::text(key);
}
