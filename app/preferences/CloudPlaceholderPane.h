#pragma once

#include "PreferencePane.h"

// Stands in for the cloud backup pane until it exists: the same identifier, icon and label,
// and a short text saying that backup and restore come with a later version.
class CloudPlaceholderPane : public PreferencePane
{
    Q_OBJECT
public:
    explicit CloudPlaceholderPane(QWidget *parent = nullptr);

    // Identifier and label: the text of key "icloud".
    QString identifier() const override;
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override;
};
