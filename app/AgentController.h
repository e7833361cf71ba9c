#pragma once

#include <QString>

// Switches the login helper on and off in the user's login items (on Linux an XDG autostart
// entry, see platform/loginitems). Class operations only, no state; main thread; needs a
// QCoreApplication. QtCore only.
//
// The helper is the program "papernest-helper" beside the running program's own executable:
// <prefix>/bin/papernest and <prefix>/bin/papernest-helper in an install, build/bin/ likewise
// in the build tree.
class AgentController
{
public:
    // True when the user's login items hold an item with this identifier that the desktop
    // will start at the next login (switched on, its program present).
    static bool checkLoginForIdentifier(const QString &identifier);
    // Switches the item on (starting helperPath() at login) or off. True when the change was
    // accepted; switching on fails when the helper program is not there.
    static bool enableLoginItemForIdentifier(const QString &identifier, bool status);

    // The helper's absolute path: QCoreApplication::applicationDirPath() + "/papernest-helper".
    static QString helperPath();
};
