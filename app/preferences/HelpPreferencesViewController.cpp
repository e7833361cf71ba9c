#include "HelpPreferencesViewController.h"

#include "Constants.h"
#include "Environment.h"
#include "Events.h"
#include "PNLog.h"

#include "Platform.h"
#include "bundle/Bundle.h"
#include "workspace/Workspace.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QHash>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextFrame>
#include <QVBoxLayout>

namespace {

constexpr int documentWidth = 588;
constexpr int documentHeight = 440;

// The colour most of the document's text is written in.
std::optional<QColor> bodyInk(const QTextDocument *document)
{
    QHash<QRgb, qsizetype> lengths;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.hasProperty(QTextFormat::ForegroundBrush))
                lengths[format.foreground().color().rgba()] += it.fragment().length();
        }
    }
    std::optional<QColor> ink;
    qsizetype longest = 0;
    for (auto it = lengths.cbegin(); it != lengths.cend(); ++it) {
        if (it.value() > longest) {
            longest = it.value();
            ink = QColor::fromRgba(it.key());
        }
    }
    return ink;
}

bool opensOutside(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("mailto")
        || scheme == QLatin1String("file");
}

} // namespace

HelpPreferencesViewController::HelpPreferencesViewController(QWidget *parent)
    : PreferencePane(parent)
{
    setObjectName(QStringLiteral("HelpPreferencesViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_textViewHelp = new QTextBrowser(this);
    m_textViewHelp->setObjectName(QStringLiteral("textViewHelp"));
    m_textViewHelp->setReadOnly(true);
    m_textViewHelp->setOpenLinks(false);
    m_textViewHelp->setFrameShape(QFrame::NoFrame);
    m_textViewHelp->setFixedSize(documentWidth, documentHeight);
    connect(m_textViewHelp, &QTextBrowser::anchorClicked, this, &HelpPreferencesViewController::openLink);
    layout->addWidget(m_textViewHelp);

    m_darkModeOn = isDarkMode();
    observeDistributedEvent(this, "eventNotifyDarkModeChanged", Papernest::eventAppearanceChanged);
    loadDocument();
    m_textViewHelp->verticalScrollBar()->setValue(0);
}

QString HelpPreferencesViewController::identifier() const
{
    return localizedString(QStringLiteral("help"));
}

QIcon HelpPreferencesViewController::toolbarItemImage() const
{
    return QIcon::fromTheme(QStringLiteral("help-about"),
                            QIcon::fromTheme(QStringLiteral("help-browser"), style()->standardIcon(QStyle::SP_MessageBoxInformation)));
}

QString HelpPreferencesViewController::toolbarItemLabel() const
{
    return localizedString(QStringLiteral("help"));
}

void HelpPreferencesViewController::viewWillAppear()
{
    m_textViewHelp->verticalScrollBar()->setValue(0);
    m_textViewHelp->horizontalScrollBar()->setValue(0);
}

void HelpPreferencesViewController::eventNotifyDarkModeChanged()
{
    m_darkModeOn = isDarkMode();
    loadDocument();
}

void HelpPreferencesViewController::loadDocument()
{
    m_documentName = isSpanishUser() ? QStringLiteral("help_es") : QStringLiteral("help");
    if (m_darkModeOn.value_or(false))
        m_documentName += QStringLiteral("_dark");
    const QString path = Bundle::pathForResource(QStringLiteral("help/") + m_documentName, QStringLiteral("html"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        PNLog("help document missing:", m_documentName);
        return;
    }
    QScrollBar *bar = m_textViewHelp->verticalScrollBar();
    const int position = bar->value();

    QTextDocument *document = m_textViewHelp->document();
    m_textViewHelp->setHtml(QString::fromUtf8(file.readAll()));
    document->setBaseUrl(QUrl::fromLocalFile(path));

    // The document brings its own colours. The view takes them over for what the document does
    // not paint itself: the space below a short document, and list bullets.
    const QBrush background = document->rootFrame()->frameFormat().background();
    QPalette palette;
    if (background.style() != Qt::NoBrush)
        palette.setColor(QPalette::Base, background.color());
    if (const std::optional<QColor> ink = bodyInk(document))
        palette.setColor(QPalette::Text, *ink);
    m_textViewHelp->setPalette(palette);

    // Lay the whole document out now, so the scroll range is known before the position is put back.
    document->documentLayout()->documentSize();
    bar->setValue(position);
}

void HelpPreferencesViewController::openLink(const QUrl &link)
{
    if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) {
        m_textViewHelp->scrollToAnchor(link.fragment());
        return;
    }
    const QUrl url = m_textViewHelp->document()->baseUrl().resolved(link);
    if (!opensOutside(url)) {
        PNLog("help link not opened:", url.toString());
        return;
    }
    Platform::workspace().openUrl(url);
}
