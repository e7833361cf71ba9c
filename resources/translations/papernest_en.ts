<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
    <context>
        <name />
        <message id="saveNewFileAs">
            <source>Save New File As</source>
            <translation>Save New File As</translation>
        </message>
        <message id="warning">
            <source>Warning</source>
            <translation>Warning</translation>
        </message>
        <message id="templateExists">
            <source>A template with this name already exists. Rename the file and add it again.</source>
            <translation>A template with this name already exists. Rename the file and add it again.</translation>
        </message>
        <message id="OK">
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message id="exitApp">
            <source>Quit</source>
            <translation>Quit</translation>
        </message>
        <message id="settings">
            <source>Settings</source>
            <translation>Settings</translation>
        </message>
        <message id="help">
            <source>Help</source>
            <translation>Help</translation>
        </message>
        <message id="launchLogin">
            <source>Launch at login</source>
            <translation>Launch at login</translation>
        </message>
        <message id="newFileMask">
            <source>New %1 file - %2</source>
            <translation>New %1 file - %2</translation>
        </message>
        <message id="add_as_template">
            <source>Add as Template</source>
            <translation>Add as Template</translation>
        </message>
        <message id="welcomeTitle">
            <source>Welcome to Papernest</source>
            <translation>Welcome to Papernest</translation>
        </message>
        <message id="welcomeText">
            <source>Papernest lives in your panel's tray. Click its icon to see your templates (on GNOME, click it and choose “Open Papernest”; a right click opens the same menu elsewhere): double-click one to save a new file, or drag it onto a folder. Papernest can also add “Papernest…” and “Add as Template” to your file manager's context menu.</source>
            <translation>Papernest lives in your panel's tray. Click its icon to see your templates (on GNOME, click it and choose “Open Papernest”; a right click opens the same menu elsewhere): double-click one to save a new file, or drag it onto a folder. Papernest can also add “Papernest…” and “Add as Template” to your file manager's context menu.</translation>
        </message>
        <message id="welcomeNoTray">
            <source>No panel on this desktop shows tray icons, so Papernest has no icon. To see your templates, launch Papernest again from your applications: each launch opens or closes its window. On GNOME, the AppIndicator extension (package gnome-shell-extension-appindicator) puts Papernest's icon in the top bar.</source>
            <translation>No panel on this desktop shows tray icons, so Papernest has no icon. To see your templates, launch Papernest again from your applications: each launch opens or closes its window. On GNOME, the AppIndicator extension (package gnome-shell-extension-appindicator) puts Papernest's icon in the top bar.</translation>
        </message>
        <message id="trayOpen">
            <source>Open Papernest</source>
            <translation>Open Papernest</translation>
        </message>
        <message id="openSystemPreferences">
            <source>How to turn on the file-manager menu…</source>
            <translation>How to turn on the file-manager menu…</translation>
        </message>
        <message id="preferencesPlaceholder">
            <source>The settings window is on its way. Until then, papernest-cli get and set change every setting.</source>
            <translation>The settings window is on its way. Until then, papernest-cli get and set change every setting.</translation>
        </message>
        <message id="trayToolTip">
            <source>New files from your templates</source>
            <translation>New files from your templates</translation>
        </message>
        <message id="general">
            <source>General</source>
            <translation>General</translation>
        </message>
        <message id="icloud">
            <source>Cloud</source>
            <translation>Cloud</translation>
        </message>
        <message id="touchbar">
            <source>Strip</source>
            <translation>Strip</translation>
        </message>
        <message id="playSoundPreference">
            <source>Play a sound when a file is created</source>
            <translation>Play a sound when a file is created</translation>
        </message>
        <message id="openWhenCreate">
            <source>Open the new file</source>
            <translation>Open the new file</translation>
        </message>
        <message id="revealCreationFile">
            <source>Show the new file in the file manager</source>
            <translation>Show the new file in the file manager</translation>
        </message>
        <message id="enableDoubleClick">
            <source>Create files by double-clicking</source>
            <translation>Create files by double-clicking</translation>
        </message>
        <message id="acceptFoldersAsTemplates">
            <source>Accept folders as templates</source>
            <translation>Accept folders as templates</translation>
        </message>
        <message id="publishDesktopTemplates">
            <source>Keep the offered templates in the desktop's Templates folder (New Document menus)</source>
            <translation>Keep the offered templates in the desktop's Templates folder (New Document menus)</translation>
        </message>
        <message id="hidePopUp">
            <source>Close the popup after creating a file</source>
            <translation>Close the popup after creating a file</translation>
        </message>
        <message id="popup_behaviour">
            <source>When should the popup close?</source>
            <translation>When should the popup close?</translation>
        </message>
        <message id="transient">
            <source>Transient: as soon as I click elsewhere</source>
            <translation>Transient: as soon as I click elsewhere</translation>
        </message>
        <message id="semitransient">
            <source>Semi-transient: when I turn to another application</source>
            <translation>Semi-transient: when I turn to another application</translation>
        </message>
        <message id="application_defined">
            <source>Application defined: only when I click the tray icon again</source>
            <translation>Application defined: only when I click the tray icon again</translation>
        </message>
        <message id="enableExtensionTip">
            <source>To create files and add templates from the context menu of Files (Nautilus), Dolphin, Nemo or Thunar, turn on Papernest's file-manager integration.</source>
            <translation>To create files and add templates from the context menu of Files (Nautilus), Dolphin, Nemo or Thunar, turn on Papernest's file-manager integration.</translation>
        </message>
        <message id="fadeButtonTitle">
            <source>Fade the strip in when it appears</source>
            <translation>Fade the strip in when it appears</translation>
        </message>
        <message id="textButtonTitle">
            <source>Show the file extension on the strip's buttons</source>
            <translation>Show the file extension on the strip's buttons</translation>
        </message>
        <message id="cloudComingLater">
            <source>Backing up your templates to a cloud folder, and restoring them, arrive with a later version of Papernest.</source>
            <translation>Backing up your templates to a cloud folder, and restoring them, arrive with a later version of Papernest.</translation>
        </message>
        <message id="tipHelpCloud">
            <source>Back up your templates to your cloud folder, or restore them from the latest backup.</source>
            <translation>Back up your templates to your cloud folder, or restore them from the latest backup.</translation>
        </message>
        <message id="uploadButtonTitle">
            <source>Back Up to the Cloud</source>
            <translation>Back Up to the Cloud</translation>
        </message>
        <message id="downloadButtonTitle">
            <source>Restore from the Cloud</source>
            <translation>Restore from the Cloud</translation>
        </message>
        <message id="syncCloudTip">
            <source>The backup holds your templates and their list, not your settings. Restoring replaces the templates of the same name and keeps the others.</source>
            <translation>The backup holds your templates and their list, not your settings. Restoring replaces the templates of the same name and keeps the others.</translation>
        </message>
        <message id="uploading">
            <source>Backing up…</source>
            <translation>Backing up…</translation>
        </message>
        <message id="downloading">
            <source>Restoring…</source>
            <translation>Restoring…</translation>
        </message>
        <message id="positiveUploaded">
            <source>Your templates have been backed up to the cloud folder.</source>
            <translation>Your templates have been backed up to the cloud folder.</translation>
        </message>
        <message id="notUploaded">
            <source>The backup could not be made. Any earlier backup is still there.</source>
            <translation>The backup could not be made. Any earlier backup is still there.</translation>
        </message>
        <message id="positiveDownload">
            <source>Your templates have been restored.</source>
            <translation>Your templates have been restored.</translation>
        </message>
        <message id="errorDownload">
            <source>The templates could not be restored: there is no complete backup in the cloud folder, or it cannot be read. Nothing was changed.</source>
            <translation>The templates could not be restored: there is no complete backup in the cloud folder, or it cannot be read. Nothing was changed.</translation>
        </message>
        <message id="icloudNotFetch">
            <source>No cloud folder is available. Choose the folder your sync client (Nextcloud, Dropbox, Syncthing…) keeps in the cloud.</source>
            <translation>No cloud folder is available. Choose the folder your sync client (Nextcloud, Dropbox, Syncthing…) keeps in the cloud.</translation>
        </message>
        <message id="showIcloudPreferences">
            <source>Choose Cloud Folder…</source>
            <translation>Choose Cloud Folder…</translation>
        </message>
        <message id="cancel">
            <source>Cancel</source>
            <translation>Cancel</translation>
        </message>
        <message id="cloudFolderTitle">
            <source>Cloud Folder</source>
            <translation>Cloud Folder</translation>
        </message>
        <message id="cloudFolderMessage">
            <source>Choose a folder that your sync client keeps in the cloud. Papernest keeps its backup in it.</source>
            <translation>Choose a folder that your sync client keeps in the cloud. Papernest keeps its backup in it.</translation>
        </message>
        <message id="cloudFolderNoneFound">
            <source>No sync folder was found on this computer. Choose one with Other Folder…</source>
            <translation>No sync folder was found on this computer. Choose one with Other Folder…</translation>
        </message>
        <message id="cloudFolderBrowse">
            <source>Other Folder…</source>
            <translation>Other Folder…</translation>
        </message>
        <message id="cloudFolderChoose">
            <source>Use This Folder</source>
            <translation>Use This Folder</translation>
        </message>
        <message id="cloudFolderInUse">
            <source>in use</source>
            <translation>in use</translation>
        </message>
        <message id="advanced">
            <source>Templates</source>
            <translation>Templates</translation>
        </message>
        <message id="enable">
            <source>On</source>
            <translation>On</translation>
        </message>
        <message id="icon">
            <source>Type</source>
            <translation>Type</translation>
        </message>
        <message id="template">
            <source>Template</source>
            <translation>Template</translation>
        </message>
        <message id="titleFilesLabel">
            <source>Tick the templates to offer; drag rows to change their order.</source>
            <translation>Tick the templates to offer; drag rows to change their order.</translation>
        </message>
        <message id="tipCustomTemplates">
            <source>Any file can be a template: add it with + or drop it on the list. New files are copies of it.</source>
            <translation>Any file can be a template: add it with + or drop it on the list. New files are copies of it.</translation>
        </message>
        <message id="resetDefaultsTemplate">
            <source>Restore Defaults</source>
            <translation>Restore Defaults</translation>
        </message>
        <message id="templateCategory">
            <source>Category:</source>
            <translation>Category:</translation>
        </message>
        <message id="noCategory">
            <source>No category</source>
            <translation>No category</translation>
        </message>
        <message id="categoryRefused">
            <source>A category name cannot hold control characters.</source>
            <translation>A category name cannot hold control characters.</translation>
        </message>
        <message id="expandContentTitle">
            <source>Fill in variables in the text</source>
            <translation>Fill in variables in the text</translation>
        </message>
        <message id="expandContentTip">
            <source>Variables such as $YYYY inside the content of a text template get their values in every file made from it.</source>
            <translation>Variables such as $YYYY inside the content of a text template get their values in every file made from it.</translation>
        </message>
        <message id="importDesktopTemplates">
            <source>Import from the desktop's Templates folder</source>
            <translation>Import from the desktop's Templates folder</translation>
        </message>
        <message id="importedDesktopTemplates">
            <source>Templates imported: %1</source>
            <translation>Templates imported: %1</translation>
        </message>
        <message id="importAlreadyTemplates">
            <source>Already templates: %1</source>
            <translation>Already templates: %1</translation>
        </message>
        <message id="noDesktopTemplates">
            <source>No templates of yours in the desktop's Templates folder.</source>
            <translation>No templates of yours in the desktop's Templates folder.</translation>
        </message>
        <message id="selectFileTemplate">
            <source>Choose the files to add as templates</source>
            <translation>Choose the files to add as templates</translation>
        </message>
        <message id="minimunTemplatesShow">
            <source>At least 10 templates stay enabled. To turn off or remove another one, first enable or add a template.</source>
            <translation>At least 10 templates stay enabled. To turn off or remove another one, first enable or add a template.</translation>
        </message>
        <message id="todayWidgetTitle">
            <source>Papernest Templates</source>
            <translation>Papernest Templates</translation>
        </message>
        <message id="todayWidgetClose">
            <source>Close</source>
            <translation>Close</translation>
        </message>
        <message id="resetDefaultsQuestion">
            <source>Restore the built-in templates?</source>
            <translation>Restore the built-in templates?</translation>
        </message>
        <message id="resetDefaultsInformative">
            <source>The %1 template files you added will be moved to the Trash, and the list goes back to the built-in templates.</source>
            <translation>The %1 template files you added will be moved to the Trash, and the list goes back to the built-in templates.</translation>
        </message>
        <message id="resetDefaultsInformativeOne">
            <source>The template file you added will be moved to the Trash, and the list goes back to the built-in templates.</source>
            <translation>The template file you added will be moved to the Trash, and the list goes back to the built-in templates.</translation>
        </message>
        <message id="trashFailedQuestion">
            <source>The Trash cannot take these files</source>
            <translation>The Trash cannot take these files</translation>
        </message>
        <message id="trashFailedInformative">
            <source>%1 could not be moved to the Trash. Delete for good?</source>
            <translation>%1 could not be moved to the Trash. Delete for good?</translation>
        </message>
        <message id="deletePermanently">
            <source>Delete</source>
            <translation>Delete</translation>
        </message>
        <message id="templateMovedToTrash">
            <source>%1 was moved to the Trash.</source>
            <translation>%1 was moved to the Trash.</translation>
        </message>
        <message id="dropBetweenRows">
            <source>Drop files between two rows, or below the last one, to add them.</source>
            <translation>Drop files between two rows, or below the last one, to add them.</translation>
        </message>
        <message id="minimumHelpTip">
            <source>Why at least 10 templates stay enabled</source>
            <translation>Why at least 10 templates stay enabled</translation>
        </message>
        <message id="openHelp">
            <source>Help</source>
            <translation>Help</translation>
        </message>
        <message id="openHelpTip">
            <source>Open the help</source>
            <translation>Open the help</translation>
        </message>
        <message id="addTemplatePrompt">
            <source>Add</source>
            <translation>Add</translation>
        </message>
        <message id="selectTemplateToRemove">
            <source>Select the template to remove.</source>
            <translation>Select the template to remove.</translation>
        </message>
        <message id="success">
            <source>Done</source>
            <translation>Done</translation>
        </message>
        <message id="cloudFolderLabel">
            <source>Cloud folder: %1</source>
            <translation>Cloud folder: %1</translation>
        </message>
        <message id="cloudFolderNotChosen">
            <source>No cloud folder chosen yet.</source>
            <translation>No cloud folder chosen yet.</translation>
        </message>
        <message id="cloudFolderChange">
            <source>Change…</source>
            <translation>Change…</translation>
        </message>
        <message id="cloudFolderChooseNow">
            <source>Choose Folder…</source>
            <translation>Choose Folder…</translation>
        </message>
        <message id="notAddedAsTemplates">
            <source>These files could not be added as templates:</source>
            <translation>These files could not be added as templates:</translation>
        </message>
        <message id="handOverNoAnswer">
            <source>Papernest did not confirm that it added the files. Look at its template list and add them again if they are missing.</source>
            <translation>Papernest did not confirm that it added the files. Look at its template list and add them again if they are missing.</translation>
        </message>
        <message id="cannotCreateFile">
            <source>The new file could not be created</source>
            <translation>The new file could not be created</translation>
        </message>
        <message id="cannotCreateFileIn">
            <source>%1 could not be written: %2.</source>
            <translation>%1 could not be written: %2.</translation>
        </message>
        <message id="reasonTemplateMissing">
            <source>the template&apos;s file is missing</source>
            <translation>the template&apos;s file is missing</translation>
        </message>
        <message id="reasonReadOnly">
            <source>the folder is on a read-only disk</source>
            <translation>the folder is on a read-only disk</translation>
        </message>
        <message id="reasonNotAllowed">
            <source>you are not allowed to write in this folder</source>
            <translation>you are not allowed to write in this folder</translation>
        </message>
        <message id="reasonDiskFull">
            <source>the disk is full</source>
            <translation>the disk is full</translation>
        </message>
        <message id="reasonFolderGone">
            <source>the folder no longer exists</source>
            <translation>the folder no longer exists</translation>
        </message>
        <message id="reasonWriteFailed">
            <source>the file system refused the write</source>
            <translation>the file system refused the write</translation>
        </message>
        <message id="templatesList">
            <source>Templates</source>
            <translation>Templates</translation>
        </message>
        <message id="filterTemplates">
            <source>Filter templates</source>
            <translation>Filter templates</translation>
        </message>
        <message id="showStripTitle">
            <source>Show the template strip while Papernest is in use</source>
            <translation>Show the template strip while Papernest is in use</translation>
        </message>
        <message id="close">
            <source>Close</source>
            <translation>Close</translation>
        </message>
    </context>
</TS>
