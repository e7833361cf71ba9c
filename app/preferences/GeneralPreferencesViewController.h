#pragma once

#include "PreferencePane.h"

#include <QList>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The General pane: five switches of the settings store, the popup's closing behaviour and a tip
// (with a button) about turning on the file-manager integration.
//
// The controls show the settings as they were when the pane was made; each change is stored at
// once through the Preferences setters. The three behaviour buttons carry the tags 0, 1, 2 (the
// raw values of PNPopUpState, dynamic property "tag") and are kept exclusive by hand, so a stored
// value outside 0-2 shows none of them on. The tip's text is white on a dark appearance and black
// on a light one, following appearance changes while the pane exists; nothing else in the pane
// changes colour.
class GeneralPreferencesViewController : public PreferencePane
{
    Q_OBJECT
public:
    explicit GeneralPreferencesViewController(QWidget *parent = nullptr);

    // Identifier and label: the text of key "general".
    QString identifier() const override;
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override;

    QCheckBox *playSoundButton() const { return m_playSoundButton; }
    QCheckBox *openFileButton() const { return m_openFileButton; }
    QCheckBox *revealFinderButton() const { return m_revealFinderButton; }
    QCheckBox *doubleClickButton() const { return m_doubleClickButton; }
    QCheckBox *hidePopupButton() const { return m_hidePopupButton; }
    QCheckBox *acceptFoldersButton() const { return m_acceptFoldersButton; }
    QCheckBox *publishDesktopTemplatesButton() const { return m_publishDesktopTemplatesButton; }
    QLabel *labelRadioPopUp() const { return m_labelRadioPopUp; }
    QRadioButton *transientOption() const { return m_transientOption; }
    QRadioButton *semitransientOption() const { return m_semitransientOption; }
    QRadioButton *applicationDefinedOption() const { return m_applicationDefinedOption; }
    QList<QRadioButton *> popUpOptions() const;
    QLabel *systemPrefesLabel() const { return m_systemPrefesLabel; }
    QLabel *cautionImage() const { return m_cautionImage; }
    QPushButton *openSystemPreferencesButton() const { return m_openSystemPreferencesButton; }
    // The appearance last read: unset only before the pane is set up.
    std::optional<bool> darkModeOn() const { return m_darkModeOn; }

    // Stores the sender's tag as the popup behaviour and leaves the sender the only one on.
    void popOverSelection(QAbstractButton *sender);
    // Opens the page on turning on the file-manager integration; a failure shows nothing.
    void openSystemPreferencesAction();

public Q_SLOTS:
    void eventNotifyDarkModeChanged();

private:
    QCheckBox *addSwitch(const char *objectName, const char *titleKey, bool state, bool (*setter)(bool));
    QRadioButton *addPopUpOption(const char *objectName, const char *titleKey, qint64 tag);
    void applyStyledTip();

    QCheckBox *m_playSoundButton = nullptr;
    QCheckBox *m_openFileButton = nullptr;
    QCheckBox *m_revealFinderButton = nullptr;
    QCheckBox *m_doubleClickButton = nullptr;
    QCheckBox *m_hidePopupButton = nullptr;
    QCheckBox *m_acceptFoldersButton = nullptr;
    QCheckBox *m_publishDesktopTemplatesButton = nullptr;
    QLabel *m_labelRadioPopUp = nullptr;
    QRadioButton *m_transientOption = nullptr;
    QRadioButton *m_semitransientOption = nullptr;
    QRadioButton *m_applicationDefinedOption = nullptr;
    QLabel *m_systemPrefesLabel = nullptr;
    QLabel *m_cautionImage = nullptr;
    QPushButton *m_openSystemPreferencesButton = nullptr;
    std::optional<bool> m_darkModeOn;
    QWidget *m_switches = nullptr;
    QWidget *m_options = nullptr;
};
