#pragma once

#include "PreferencePane.h"

class QCheckBox;

// The strip pane: the strip on or off, and two switches of how it looks. Each change is stored at once and then
// announced with the local event "update-table-from-preferences", on which the application
// rebuilds its strip. The boxes show the settings as they were when the pane was made.
// Present only where a strip host is available.
class TouchBarPreferencesViewController : public PreferencePane
{
    Q_OBJECT
public:
    explicit TouchBarPreferencesViewController(QWidget *parent = nullptr);

    // Identifier "touchbar-preferences" (fixed, whatever the language); label: key "touchbar".
    QString identifier() const override;
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override;

    // "fadeTouchBar": the strip fades in when it is shown.
    QCheckBox *fadeEffectOption() const { return m_fadeEffectOption; }
    // "showTitleButtonsTouchBar": each button shows its template's extension beside the icon.
    QCheckBox *extersionFileOption() const { return m_extersionFileOption; }
    // Turns the strip on or off ("enableTouchBar"); the strip follows at once.
    QCheckBox *showStripOption() const { return m_showStripOption; }

    void fadeEffectTouchBarAction(QCheckBox *sender);
    void extensionFileTouchBarAction(QCheckBox *sender);
    void showStripAction(QCheckBox *sender);

private:
    QCheckBox *m_fadeEffectOption = nullptr;
    QCheckBox *m_extersionFileOption = nullptr;
    QCheckBox *m_showStripOption = nullptr;
};
