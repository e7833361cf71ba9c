/*
 * Builds a settings page whose controls are filled once from the stored preferences and then write
 * each user change straight back. The constructor creates two groups through addSwitch and
 * addPopUpOption: check boxes, which save through a setter passed in as a function pointer, and
 * radio buttons, which save a number kept on the button itself and go through popOverSelection.
 * Below them sits a tip whose text colour depends on m_darkModeOn, shared by the constructor, the
 * appearance event handler and applyStyledTip. That value has to be read before the colour is
 * applied.
 */
#include "GeneralPreferencesViewController.h"

#include "Constants.h"
#include "DesktopTemplates.h"
#include "Environment.h"
#include "Events.h"
#include "Preferences.h"
#include "Utils.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The switch and the folders together: on publishes the offered templates, off takes ours away.
bool switchDesktopTemplates(bool on)
{
    // The setting is stored first; when the setter answers false, the folders are left as they
    // were.
    if (!Preferences::setPublishDesktopTemplates(on))
        return false;
    if (on)
        DesktopTemplates::publish();
    else
        DesktopTemplates::unpublish();
    return true;
}

constexpr int paneMargin = 20;
constexpr int tipWidth = 400;
constexpr int cautionSize = 32;
// Key under which addPopUpOption stores a button's number and the other methods read it back. The
// spelling has to match, because a missing property converts to 0, which is itself one of the
// tags.
const char tagProperty[] = "tag";

} // namespace

GeneralPreferencesViewController::GeneralPreferencesViewController(QWidget *parent)
    : PreferencePane(parent)
{
    setObjectName(QStringLiteral("GeneralPreferencesView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(paneMargin, paneMargin, paneMargin, paneMargin);
    layout->setSpacing(6);

    // The container and its layout must exist before the first addSwitch call, which uses
    // m_switches as the parent and adds the box to its layout.
    m_switches = new QWidget(this);
    auto *switches = new QVBoxLayout(m_switches);
    switches->setContentsMargins(0, 0, 0, 0);
    m_playSoundButton = addSwitch("playSoundButton", "playSoundPreference", Preferences::activeSound(), &Preferences::setActiveSound);
    m_openFileButton = addSwitch("openFileButton", "openWhenCreate", Preferences::openFileWhenCreated(),
                                 &Preferences::setOpenFileWhenCreated);
    m_revealFinderButton = addSwitch("revealFinderButton", "revealCreationFile", Preferences::revealInFinder(),
                                     &Preferences::setRevealInFinder);
    m_doubleClickButton = addSwitch("doubleClickButton", "enableDoubleClick", Preferences::enableDoubleClick(),
                                    &Preferences::setEnableDoubleClick);
    m_hidePopupButton = addSwitch("hidePopupButton", "hidePopUp", Preferences::enableHidePopup(),
                                  &Preferences::setEnableHidePopup);
    m_acceptFoldersButton = addSwitch("acceptFoldersButton", "acceptFoldersAsTemplates",
                                      Preferences::acceptFoldersAsTemplates(), &Preferences::setAcceptFoldersAsTemplates);
    // Takes the local function instead of a Preferences setter, so that a toggle changes the
    // desktop folders as well as the stored value.
    m_publishDesktopTemplatesButton = addSwitch("publishDesktopTemplatesButton", "publishDesktopTemplates",
                                                Preferences::publishDesktopTemplates(), &switchDesktopTemplates);
    layout->addWidget(m_switches);
    layout->addSpacing(14);

    m_labelRadioPopUp = new QLabel(localizedString(QStringLiteral("popup_behaviour")), this);
    m_labelRadioPopUp->setObjectName(QStringLiteral("labelRadioPopUp"));
    layout->addWidget(m_labelRadioPopUp);

    m_options = new QWidget(this);
    auto *options = new QVBoxLayout(m_options);
    options->setContentsMargins(18, 0, 0, 0);
    m_transientOption = addPopUpOption("transientOption", "transient", qint64(PNPopUpState::transient));
    m_semitransientOption = addPopUpOption("semitransientOption", "semitransient", qint64(PNPopUpState::semiTransient));
    m_applicationDefinedOption =
        addPopUpOption("applicationDefinedOption", "application_defined", qint64(PNPopUpState::applicationDefined));
    layout->addWidget(m_options);
    // Read once: every button off, then the stored value's own on (none for a value outside 0-2).
    const qint64 stored = Preferences::popUpBehaviour();
    // setChecked does not emit clicked, so showing the stored value does not write it again. With
    // 7 stored, the comparison fails for tags 0, 1 and 2 and the three buttons stay off.
    for (QRadioButton *option : popUpOptions())
        option->setChecked(option->property(tagProperty).toLongLong() == stored);
    layout->addSpacing(18);

    // Read before applyStyledTip runs below; while the value is unset, the tip would be drawn
    // black even on a dark appearance.
    m_darkModeOn = isDarkMode();
    // The handler is named by text, so renaming the slot means changing this string too.
    observeDistributedEvent(this, "eventNotifyDarkModeChanged", Papernest::eventAppearanceChanged);

    auto *tipRow = new QHBoxLayout;
    tipRow->setSpacing(12);
    m_cautionImage = new QLabel(this);
    m_cautionImage->setObjectName(QStringLiteral("cautionImage"));
    const QIcon caution = QIcon::fromTheme(QStringLiteral("dialog-warning"), style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_cautionImage->setPixmap(caution.pixmap(cautionSize, cautionSize));
    m_cautionImage->setFixedSize(cautionSize, cautionSize);
    tipRow->addWidget(m_cautionImage, 0, Qt::AlignTop);

    m_systemPrefesLabel = new QLabel(this);
    m_systemPrefesLabel->setObjectName(QStringLiteral("systemPrefesLabel"));
    QFont tipFont(QStringLiteral("Helvetica"));
    tipFont.setPixelSize(11);
    m_systemPrefesLabel->setFont(tipFont);
    // Keeps any markup characters in the localized text from being interpreted as rich text.
    m_systemPrefesLabel->setTextFormat(Qt::PlainText);
    m_systemPrefesLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_systemPrefesLabel->setWordWrap(true);
    m_systemPrefesLabel->setText(localizedString(QStringLiteral("enableExtensionTip")));
    m_systemPrefesLabel->setFixedWidth(tipWidth);
    // Computed after the font, word wrap and text are set, since the height depends on them, and
    // for the same width the label is fixed to.
    m_systemPrefesLabel->setMinimumHeight(m_systemPrefesLabel->heightForWidth(tipWidth));
    applyStyledTip();
    tipRow->addWidget(m_systemPrefesLabel, 1);
    layout->addLayout(tipRow);

    m_openSystemPreferencesButton = new QPushButton(localizedString(QStringLiteral("openSystemPreferences")), this);
    m_openSystemPreferencesButton->setObjectName(QStringLiteral("openSystemPreferencesButton"));
    connect(m_openSystemPreferencesButton, &QPushButton::clicked, this,
            &GeneralPreferencesViewController::openSystemPreferencesAction);
    layout->addWidget(m_openSystemPreferencesButton, 0, Qt::AlignRight);
    // Takes up the spare height, so the controls stay together at the top when the window is
    // taller than they need.
    layout->addStretch(1);
}

QString GeneralPreferencesViewController::identifier() const
{
    return localizedString(QStringLiteral("general"));
}

QIcon GeneralPreferencesViewController::toolbarItemImage() const
{
    // The fallbacks are nested: the first theme name, then the second, then the style's built-in
    // icon.
    return QIcon::fromTheme(QStringLiteral("preferences-system"),
                            QIcon::fromTheme(QStringLiteral("preferences-other"), style()->standardIcon(QStyle::SP_ComputerIcon)));
}

QString GeneralPreferencesViewController::toolbarItemLabel() const
{
    return localizedString(QStringLiteral("general"));
}

QList<QRadioButton *> GeneralPreferencesViewController::popUpOptions() const
{
    // Holds null pointers until the three addPopUpOption calls in the constructor have run, so it
    // must not be used before them.
    return {m_transientOption, m_semitransientOption, m_applicationDefinedOption};
}

void GeneralPreferencesViewController::popOverSelection(QAbstractButton *sender)
{
    if (!sender)
        return;
    const qint64 tag = sender->property(tagProperty).toLongLong();
    Preferences::setPopUpBehaviour(tag);
    // With automatic exclusivity off, clicking the option that is already on turns it off.
    // Clearing everything and then turning on the button with the matching tag brings it back: a
    // click on the active tag 2 button ends with that button on again. These setChecked calls do
    // not emit clicked, so this method is not entered a second time.
    sender->setChecked(false);
    const QList<QRadioButton *> options = popUpOptions();
    for (QRadioButton *option : options)
        option->setChecked(false);
    for (QRadioButton *option : options) {
        if (option->property(tagProperty).toLongLong() == tag)
            option->setChecked(true);
    }
}

void GeneralPreferencesViewController::openSystemPreferencesAction()
{
    Utils::openExtensionsPreferences();
}

void GeneralPreferencesViewController::eventNotifyDarkModeChanged()
{
    // The new state must be stored first, because applyStyledTip reads the member and does not
    // query the appearance itself.
    m_darkModeOn = isDarkMode();
    applyStyledTip();
}

QCheckBox *GeneralPreferencesViewController::addSwitch(const char *objectName, const char *titleKey, bool state,
                                                       bool (*setter)(bool))
{
    auto *box = new QCheckBox(localizedString(QLatin1String(titleKey)), m_switches);
    box->setObjectName(QLatin1String(objectName));
    // Set before the connection is made, so the initial state does not reach the setter. For the
    // desktop templates switch, that means opening the pane does not publish anything.
    box->setChecked(state);
    connect(box, &QCheckBox::toggled, this, [setter](bool on) { setter(on); });
    m_switches->layout()->addWidget(box);
    return box;
}

QRadioButton *GeneralPreferencesViewController::addPopUpOption(const char *objectName, const char *titleKey, qint64 tag)
{
    auto *option = new QRadioButton(localizedString(QLatin1String(titleKey)), m_options);
    option->setObjectName(QLatin1String(objectName));
    option->setProperty(tagProperty, tag);
    // Qt's own exclusivity would never let all three be off, which a stored value outside 0-2 needs.
    option->setAutoExclusive(false);
    // Connected to clicked rather than toggled, because popOverSelection changes the checked
    // states itself and toggled would call it again from within.
    connect(option, &QRadioButton::clicked, this, [this, option] { popOverSelection(option); });
    m_options->layout()->addWidget(option);
    return option;
}

void GeneralPreferencesViewController::applyStyledTip()
{
    // Starts from a copy of the label's own palette, so the other colour roles keep their values
    // and just the text colour changes. An unset appearance counts as light.
    QPalette palette = m_systemPrefesLabel->palette();
    palette.setColor(QPalette::WindowText, m_darkModeOn.value_or(false) ? Qt::white : Qt::black);
    m_systemPrefesLabel->setPalette(palette);
}
