#pragma once

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcPapernest)

// The debug trace, as a class operation: writes the message when `debug` is set.
class PNLog
{
public:
    static void log(const QString &message, bool debug);
};

// The debug trace: `PNLog("copied", path);` writes one line in a debug build and compiles to
// nothing in a release build. Its texts are diagnostics only and never shown to the user.
// (The function hides the class's name in expressions; `PNLog::log` still names the class.)
template <typename... Args>
inline void PNLog([[maybe_unused]] const Args &...args)
{
#ifndef NDEBUG
    if (!lcPapernest().isDebugEnabled())
        return;
    QDebug line = QMessageLogger().debug(lcPapernest()).noquote();
    ((line << args), ...);
#endif
}
