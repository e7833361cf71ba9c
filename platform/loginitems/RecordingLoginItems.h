#pragma once

#include "LoginItems.h"

#include <QSet>

// A login-items double for tests: keeps the items in memory and records every change asked
// for as "on:<identifier>:<helper path>" or "off:<identifier>:<helper path>". Set `accept` to
// false to play a desktop that refuses the change (nothing is changed, the call answers false).
class RecordingLoginItems final : public LoginItems
{
public:
    bool isEnabled(const QString &identifier) override { return enabled.contains(identifier); }
    bool setEnabled(const QString &identifier, bool on, const QString &helperPath) override
    {
        calls << (on ? QStringLiteral("on:") : QStringLiteral("off:")) + identifier + QLatin1Char(':') + helperPath;
        if (!accept)
            return false;
        if (on)
            enabled.insert(identifier);
        else
            enabled.remove(identifier);
        return true;
    }

    QSet<QString> enabled;
    QStringList calls;
    bool accept = true;
};
