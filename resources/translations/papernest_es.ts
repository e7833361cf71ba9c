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
</context>
</TS>
