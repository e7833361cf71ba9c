#pragma once

#include "Panels.h"

// Linux backend: Qt's own QFileDialog (never the desktop's native or portal dialog, so that
// an accessory widget can live inside it and every desktop behaves the same) and QMessageBox.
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
    QStringList runOpenPanel(const OpenPanelRequest &request) override;
    void showWarningAlert(const QString &message, const QString &informative) override;
};
