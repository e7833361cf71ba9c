<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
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
        <source>Papernest lives in your panel's tray. Click its icon to see your templates: double-click one to save a new file, or drag it onto a folder. Papernest can also add “Papernest…” and “Add as Template” to your file manager's context menu.</source>
        <translation>Papernest lives in your panel's tray. Click its icon to see your templates: double-click one to save a new file, or drag it onto a folder. Papernest can also add “Papernest…” and “Add as Template” to your file manager's context menu.</translation>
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
</context>
</TS>
