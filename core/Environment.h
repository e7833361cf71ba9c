#pragma once

#include <QString>

#include <optional>

// How the popup closes; stored as its raw value under "pop-up-behaviour".
enum class PNPopUpState : qint64 {
    transient = 0,
    semiTransient = 1,
    applicationDefined = 2,
};

// The case of a raw value; nothing for a value that names no case (3, -1, ...).
std::optional<PNPopUpState> popUpStateFromRawValue(qint64 rawValue);
// What the popup does for a stored value: 1 and 2 as named, everything else transient.
PNPopUpState popUpStateForStoredValue(qint64 storedValue);

// True when the appearance in use is dark ("AppleInterfaceStyle" of the program's own
// defaults, which follow the desktop). Asked afresh at every call.
bool isDarkMode();

// The user's first preferred language, lower-cased ("es-es", "en-us").
QString preferredLanguage();

// True when preferredLanguage() is "es" or "es-es": windows that choose between fixed English and
// Spanish texts use this.
bool isSpanishUser();

// The running program's text for a localisation key; the key itself when there is none.
QString localizedString(const QString &key);
