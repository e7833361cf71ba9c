#pragma once

#include "Panels.h"

#include <QList>
#include <QUrl>

// Linux backend. Save panels are the desktop's own dialog through the file chooser portal
// where it runs (DesktopSavePanel), else Qt's own QFileDialog; open panels are always the
// latter (a message above the list has no place in the desktop's dialog); alerts QMessageBox.
//
// Qt's dialog: the sidebar lists the desktop's places (desktopPlaces) and a save panel selects
// only the name's stem when it shows, so typing keeps the extension.
//
// Save panels: AcceptSave, any file name, overwrite confirmation on; the accessory view is a
// full-width row below the dialog's own rows; the allowed types are one name filter
// ("<MIME comments> (*.docx *.doc)"), or the dialog's "All Files (*)" when unrestricted.
// runModal uses exec(); beginWithCompletionHandler uses open(), which blocks no other window
// of the application because the dialog has no parent.
//
// Open panels: ExistingFile(s) for files, Directory for one directory; when directories may
// be chosen together with files, or several directories at once, the dialog takes selected
// directories as the answer instead of entering them (double-click still enters).
class QtPanels final : public Panels
{
public:
    std::unique_ptr<SavePanel> makeSavePanel() override;
    // Qt's dialog alone, never the desktop's.
    static std::unique_ptr<SavePanel> makeWidgetSavePanel();
    // Home, the user's folders (Desktop, Documents, Downloads, Music, Pictures, Videos) that
    // exist, the GTK bookmarks of local folders, removable media under /media and /run/media,
    // then the whole computer; no duplicates.
    static QList<QUrl> desktopPlaces();
    // How much of a file name is its stem: up to the last "." (all of ".profile" or "NewFile").
    static qsizetype stemLength(const QString &name);
    QStringList runOpenPanel(const OpenPanelRequest &request) override;
    void showWarningAlert(const QString &message, const QString &informative) override;
    bool runConfirmation(const ConfirmationRequest &request) override;
};
