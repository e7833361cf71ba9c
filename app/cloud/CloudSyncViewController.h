#pragma once

#include "PreferencePane.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include <functional>

class PNAttachedWindow;
class PNSheetWindow;
class QLabel;
class QPushButton;
class QToolButton;

// The cloud pane of the Preferences window: back the templates up to the cloud folder, restore
// them from it, a tip and a help bubble.
//
// A button press shows a PNSheetWindow over the pane's window and runs the work on a worker
// thread (availability check, then backup or restore); the result comes back to the UI thread,
// the sheet closes and exactly one alert reports the outcome:
//   backup  done               information, "success" / "positiveUploaded"
//   backup  failed             critical, "warning" / "notUploaded"
//   restore done               information, "success" / "positiveDownload"; once the alert is
//                              dismissed, the local event "update-settings-icloud" is posted
//                              (the Templates pane reloads)
//   restore failed             critical, "warning" / "errorDownload"
//   no cloud folder            warning, "warning" / "icloudNotFetch", buttons
//                              "showIcloudPreferences" and "cancel"; the first opens the
//                              cloud-folder chooser, and once a folder has been chosen there
//                              the backup or restore the user asked for runs.
// The pane shows the chosen cloud folder (or that none is chosen) and a button to change it.
// No file-metadata query is kept: nothing ever used its results.
//
// The engine and the alerts go through replaceable functions, so tests can script outcomes and
// record alerts without a cloud folder or a modal dialog.
class CloudSyncViewController : public PreferencePane
{
    Q_OBJECT
public:
    // The engine's steps as the pane runs them, on a worker thread.
    struct Operations {
        std::function<bool()> isCloudAvailable;
        std::function<bool()> backup;
        std::function<bool()> restore;
    };
    // CloudManager's isCloudAvailable, backup and restore.
    static Operations engineOperations();

    // Shows an alert over `parent` and answers the index of the chosen button (0 = the first,
    // -1 when closed otherwise). Runs on the UI thread.
    using AlertRunner = std::function<int(QWidget *parent, QMessageBox::Icon icon, const QString &message,
                                          const QString &informative, const QStringList &buttons)>;
    // The default: a modal QMessageBox with that icon and the buttons in order (the first is
    // the default, the last answers Escape).
    static int runAlert(QWidget *parent, QMessageBox::Icon icon, const QString &message, const QString &informative,
                        const QStringList &buttons);

    explicit CloudSyncViewController(QWidget *parent = nullptr);
    // Waits for a running operation's worker (its result is then dropped).
    ~CloudSyncViewController() override;

    // Both the text of key "icloud".
    QString identifier() const override;
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;

    void setOperations(const Operations &operations);
    void setAlertRunner(const AlertRunner &runner);
    // What the not-available alert's first button and the change-folder button do; answers
    // whether a folder was chosen. The default opens CloudFolderChooser over the pane's window.
    void setOpenCloudPreferences(const std::function<bool(QWidget *window)> &open);

    // One OK button (the text of "OK").
    void showResultAlert(const QString &message, const QString &informative,
                         QMessageBox::Icon icon = QMessageBox::Warning);
    // Buttons "showIcloudPreferences" and "cancel"; the first opens the cloud preferences.
    // Answers whether a folder was chosen there.
    bool showCloudMissingAlert(const QString &message, const QString &informative);

    // True from a button press until its alert has been dismissed.
    bool isRunning() const { return m_running; }
    // The sheet of the running operation; null otherwise.
    PNSheetWindow *sheet() const;
    PNAttachedWindow *attachedWindowHelp() const;
    // Where the help bubble points for a button: the button's lower-left corner moved 4 right
    // and 15 up (the frame origin in lower-left coordinates + (4, 15)), in its window's
    // coordinates.
    static QPoint helpAnchorFor(const QWidget *button);

    QLabel *helpTipLabel() const { return m_helpTipLabel; }
    QPushButton *uploadTemplatesButton() const { return m_uploadTemplatesButton; }
    QPushButton *downloadTemplatesButton() const { return m_downloadTemplatesButton; }
    QToolButton *helpButton() const { return m_helpButton; }
    QLabel *cloudFolderLabel() const { return m_cloudFolderLabel; }
    QPushButton *changeFolderButton() const { return m_changeFolderButton; }

    // Shows the stored cloud folder again (it may have been chosen from the command line).
    void refreshCloudFolder();
    // Opens the cloud-folder chooser; answers whether a folder was chosen.
    bool changeCloudFolder();

public Q_SLOTS:
    void uploadToCloud();
    void downloadFromCloud();
    // Shows the help bubble beside the help button, or hides it when shown.
    void showHelpCloud();

Q_SIGNALS:
    // An operation has ended: its sheet is closed and its alert dismissed.
    void operationFinished();

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void runOperation(bool uploading);
    void finishOperation(bool uploading, bool available, bool succeeded);
    void hideHelpBubble();
    QWidget *preferencesWindow() const;

    Operations m_operations;
    AlertRunner m_alertRunner;
    std::function<bool(QWidget *)> m_openCloudPreferences;
    QThreadPool m_workers;
    bool m_running = false;
    QPointer<PNSheetWindow> m_sheet;
    QPointer<PNAttachedWindow> m_attachedWindowHelp;
    QLabel *m_helpTipLabel = nullptr;
    QPushButton *m_uploadTemplatesButton = nullptr;
    QPushButton *m_downloadTemplatesButton = nullptr;
    QToolButton *m_helpButton = nullptr;
    QLabel *m_cloudFolderLabel = nullptr;
    QPushButton *m_changeFolderButton = nullptr;
};
