#pragma once

#include "PreferencePane.h"

// A pane with the cloud pane's identifier, icon and label and nothing else: lets the window's
// tests build a full pane list without the cloud engine.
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
