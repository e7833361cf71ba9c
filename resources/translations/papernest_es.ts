<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name></name>
    <message id="saveNewFileAs">
        <source>Save New File As</source>
        <translation>Guardar nuevo archivo como</translation>
    </message>
    <message id="warning">
        <source>Warning</source>
        <translation>Aviso</translation>
    </message>
    <message id="templateExists">
        <source>A template with this name already exists. Rename the file and add it again.</source>
        <translation>Ya existe una plantilla con este nombre. Cambia el nombre del archivo y vuelve a añadirlo.</translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message id="exitApp">
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message id="settings">
        <source>Settings</source>
        <translation>Ajustes</translation>
    </message>
    <message id="help">
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message id="launchLogin">
        <source>Launch at login</source>
        <translation>Abrir al iniciar sesión</translation>
    </message>
    <message id="newFileMask">
        <source>New %1 file - %2</source>
        <translation>Nuevo archivo %1 - %2</translation>
    </message>
    <message id="add_as_template">
        <source>Add as Template</source>
        <translation>Añadir como plantilla</translation>
    </message>
    <message id="welcomeTitle">
        <source>Welcome to Papernest</source>
        <translation>Bienvenido a Papernest</translation>
    </message>
    <message id="welcomeText">
        <source>Papernest lives in your panel's tray. Click its icon to see your templates: double-click one to save a new file, or drag it onto a folder. Papernest can also add “Papernest…” and “Add as Template” to your file manager's context menu.</source>
        <translation>Papernest vive en la bandeja del panel. Haz clic en su icono para ver tus plantillas: haz doble clic en una para guardar un archivo nuevo, o arrástrala a una carpeta. Papernest también puede añadir “Papernest…” y “Añadir como plantilla” al menú contextual de tu gestor de archivos.</translation>
    </message>
    <message id="openSystemPreferences">
        <source>How to turn on the file-manager menu…</source>
        <translation>Cómo activar el menú del gestor de archivos…</translation>
    </message>
    <message id="preferencesPlaceholder">
        <source>The settings window is on its way. Until then, papernest-cli get and set change every setting.</source>
        <translation>La ventana de ajustes está en camino. Mientras tanto, papernest-cli get y set cambian todos los ajustes.</translation>
    </message>
    <message id="trayToolTip">
        <source>New files from your templates</source>
        <translation>Archivos nuevos a partir de tus plantillas</translation>
    </message>
</context>
</TS>
