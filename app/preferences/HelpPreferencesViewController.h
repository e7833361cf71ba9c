#pragma once

#include "PreferencePane.h"

#include <optional>

class QTextBrowser;
class QUrl;

// The Help pane: a help document from the resources ("help/<name>.html"), in Spanish when the
// first preferred language is exactly "es" or "es-es" (so not for es-MX) and in its dark variant
// on a dark appearance:
//
//   language \ appearance   light        dark
//   "es", "es-es"           help_es      help_es_dark
//   any other               help         help_dark
//
// The document is chosen and loaded again on every appearance change, keeping the scroll
// position; viewWillAppear() scrolls it back to the top. Links to other pages (http, https,
// mailto, file; relative ones against the document) open with the desktop's default handler,
// links to a place in the document scroll there, and any other link is ignored.
class HelpPreferencesViewController : public PreferencePane
{
    Q_OBJECT
public:
    explicit HelpPreferencesViewController(QWidget *parent = nullptr);

    // Identifier and label: the text of key "help".
    QString identifier() const override;
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override;
    void viewWillAppear() override;

    // The name of the document on display ("help_es_dark", ...).
    QString currentDocumentName() const { return m_documentName; }
    QTextBrowser *textViewHelp() const { return m_textViewHelp; }
    std::optional<bool> darkModeOn() const { return m_darkModeOn; }

public Q_SLOTS:
    void eventNotifyDarkModeChanged();

private:
    void loadDocument();
    void openLink(const QUrl &link);

    QTextBrowser *m_textViewHelp = nullptr;
    QString m_documentName;
    std::optional<bool> m_darkModeOn;
};
