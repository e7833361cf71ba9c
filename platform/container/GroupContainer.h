#pragma once

#include <QString>

// The folder shared by every program of one application group for the current user:
// $XDG_DATA_HOME/<group id> (by default ~/.local/share/<group id>), created with mode 0700.
class GroupContainer
{
public:
    // The container's absolute path, created when missing; empty when it cannot be created.
    static QString containerPathForGroup(const QString &groupIdentifier);
};
