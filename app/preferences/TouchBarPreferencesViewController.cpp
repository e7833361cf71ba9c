#include "TouchBarPreferencesViewController.h"

#include "Constants.h"
#include "Environment.h"
#include "Events.h"
#include "Preferences.h"
#include "TouchBar.h"

#include <QCheckBox>
#include <QStyle>
#include <QVBoxLayout>

TouchBarPreferencesViewController::TouchBarPreferencesViewController(QWidget *parent)
    : PreferencePane(parent)
{
    setObjectName(QStringLiteral("TouchBarPreferencesViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);

    m_showStripOption = new QCheckBox(localizedString(QStringLiteral("showStripTitle")), this);
    m_showStripOption->setObjectName(QStringLiteral("showStripOption"));
    m_showStripOption->setChecked(TouchBar::isEnabled());
    connect(m_showStripOption, &QCheckBox::toggled, this, [this] { showStripAction(m_showStripOption); });
    layout->addWidget(m_showStripOption);
    layout->addSpacing(6);

    m_fadeEffectOption = new QCheckBox(localizedString(QStringLiteral("fadeButtonTitle")), this);
    m_fadeEffectOption->setObjectName(QStringLiteral("fadeEffectOption"));
    m_fadeEffectOption->setChecked(Preferences::fadeTouchBar());
    connect(m_fadeEffectOption, &QCheckBox::toggled, this, [this] { fadeEffectTouchBarAction(m_fadeEffectOption); });
    layout->addWidget(m_fadeEffectOption);

    m_extersionFileOption = new QCheckBox(localizedString(QStringLiteral("textButtonTitle")), this);
    m_extersionFileOption->setObjectName(QStringLiteral("extersionFileOption"));
    m_extersionFileOption->setChecked(Preferences::showTitleButtonsTouchBar());
    connect(m_extersionFileOption, &QCheckBox::toggled, this,
            [this] { extensionFileTouchBarAction(m_extersionFileOption); });
    layout->addWidget(m_extersionFileOption);
    layout->addStretch(1);
    setMinimumWidth(400);
}

QString TouchBarPreferencesViewController::identifier() const
{
    return QStringLiteral("touchbar-preferences");
}

QIcon TouchBarPreferencesViewController::toolbarItemImage() const
{
    return QIcon::fromTheme(QStringLiteral("view-list-icons"),
                            QIcon::fromTheme(QStringLiteral("edit-copy"), style()->standardIcon(QStyle::SP_FileDialogListView)));
}

QString TouchBarPreferencesViewController::toolbarItemLabel() const
{
    return localizedString(QStringLiteral("touchbar"));
}

void TouchBarPreferencesViewController::fadeEffectTouchBarAction(QCheckBox *sender)
{
    Preferences::setFadeTouchBar(sender->isChecked());
    postEvent(Papernest::eventUpdateTableFromPreferences);
}

void TouchBarPreferencesViewController::showStripAction(QCheckBox *sender)
{
    TouchBar::setEnabled(sender->isChecked());
    postEvent(Papernest::eventUpdateTableFromPreferences);
}

void TouchBarPreferencesViewController::extensionFileTouchBarAction(QCheckBox *sender)
{
    Preferences::setShowTitleButtonsTouchBar(sender->isChecked());
    postEvent(Papernest::eventUpdateTableFromPreferences);
}
