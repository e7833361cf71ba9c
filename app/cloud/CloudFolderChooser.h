#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

// Where the user picks the cloud folder: the stand-in for the system's cloud preference pane.
//
// It lists the folders the installed sync clients keep in the cloud
// (CloudFolder::suggestedFolders, the folder in use first), lets the user browse for any other
// folder (the open panel, folders only), and stores the choice with CloudFolder::setChosenFolder.
class CloudFolderChooser : public QDialog
{
    Q_OBJECT
public:
    explicit CloudFolderChooser(QWidget *parent = nullptr);

    // Opens the chooser, modal over `parent`, and blocks until it closes. Answers whether a
    // folder was chosen and stored.
    static bool openICloudPreferences(QWidget *parent = nullptr);

    // The folder of the selected row; empty when none is selected.
    QString selectedFolder() const;
    // Selects the row of `path`, adding one when the list has none.
    void selectFolder(const QString &path);
    // Asks for a folder with the open panel and selects it; nothing on cancel.
    void browse();

    QListWidget *folderList() const { return m_folderList; }
    QPushButton *browseButton() const { return m_browseButton; }
    QPushButton *chooseButton() const { return m_chooseButton; }
    QLabel *noneFoundLabel() const { return m_noneFoundLabel; }

public Q_SLOTS:
    // Stores the selected folder and closes; stays open when it cannot be stored.
    void accept() override;

private:
    void addRow(const QString &path, const QString &detail);
    void updateButtons();

    QListWidget *m_folderList = nullptr;
    QLabel *m_noneFoundLabel = nullptr;
    QPushButton *m_browseButton = nullptr;
    QPushButton *m_chooseButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
