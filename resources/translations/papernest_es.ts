<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
    <context>
        <name />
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
            <source>Papernest lives in your panel's tray. Click its icon to see your templates (on GNOME, click it and choose “Open Papernest”; a right click opens the same menu elsewhere): double-click one to save a new file, or drag it onto a folder. Papernest can also add “Papernest…” and “Add as Template” to your file manager's context menu.</source>
            <translation>Papernest vive en la bandeja del panel. Haz clic en su icono para ver tus plantillas (en GNOME, haz clic y elige “Abrir Papernest”; en otros escritorios el clic derecho abre el mismo menú): haz doble clic en una para guardar un archivo nuevo, o arrástrala a una carpeta. Papernest también puede añadir “Papernest…” y “Añadir como plantilla” al menú contextual de tu gestor de archivos.</translation>
        </message>
        <message id="welcomeNoTray">
            <source>No panel on this desktop shows tray icons, so Papernest has no icon. To see your templates, launch Papernest again from your applications: each launch opens or closes its window. On GNOME, the AppIndicator extension (package gnome-shell-extension-appindicator) puts Papernest's icon in the top bar.</source>
            <translation>Ningún panel de este escritorio muestra iconos de bandeja, así que Papernest no tiene icono. Para ver tus plantillas, vuelve a abrir Papernest desde tus aplicaciones: cada vez abre o cierra su ventana. En GNOME, la extensión AppIndicator (paquete gnome-shell-extension-appindicator) pone el icono de Papernest en la barra superior.</translation>
        </message>
        <message id="trayOpen">
            <source>Open Papernest</source>
            <translation>Abrir Papernest</translation>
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
        <message id="general">
            <source>General</source>
            <translation>General</translation>
        </message>
        <message id="icloud">
            <source>Cloud</source>
            <translation>Nube</translation>
        </message>
        <message id="touchbar">
            <source>Strip</source>
            <translation>Barra</translation>
        </message>
        <message id="playSoundPreference">
            <source>Play a sound when a file is created</source>
            <translation>Reproducir un sonido al crear un archivo</translation>
        </message>
        <message id="openWhenCreate">
            <source>Open the new file</source>
            <translation>Abrir el archivo nuevo</translation>
        </message>
        <message id="revealCreationFile">
            <source>Show the new file in the file manager</source>
            <translation>Mostrar el archivo nuevo en el gestor de archivos</translation>
        </message>
        <message id="enableDoubleClick">
            <source>Create files by double-clicking</source>
            <translation>Crear archivos con doble clic</translation>
        </message>
        <message id="acceptFoldersAsTemplates">
            <source>Accept folders as templates</source>
            <translation>Aceptar carpetas como plantillas</translation>
        </message>
        <message id="publishDesktopTemplates">
            <source>Keep the offered templates in the desktop's Templates folder (New Document menus)</source>
            <translation>Mantener las plantillas ofrecidas en la carpeta Plantillas del escritorio (menús Nuevo documento)</translation>
        </message>
        <message id="hidePopUp">
            <source>Close the popup after creating a file</source>
            <translation>Cerrar la ventana emergente después de crear un archivo</translation>
        </message>
        <message id="popup_behaviour">
            <source>When should the popup close?</source>
            <translation>¿Cuándo se cierra la ventana emergente?</translation>
        </message>
        <message id="transient">
            <source>Transient: as soon as I click elsewhere</source>
            <translation>Transitoria: en cuanto hago clic en otro sitio</translation>
        </message>
        <message id="semitransient">
            <source>Semi-transient: when I turn to another application</source>
            <translation>Semitransitoria: cuando paso a otra aplicación</translation>
        </message>
        <message id="application_defined">
            <source>Application defined: only when I click the tray icon again</source>
            <translation>Definida por la aplicación: solo cuando vuelvo a hacer clic en el icono</translation>
        </message>
        <message id="enableExtensionTip">
            <source>To create files and add templates from the context menu of Files (Nautilus), Dolphin, Nemo or Thunar, turn on Papernest's file-manager integration.</source>
            <translation>Para crear archivos y añadir plantillas desde el menú contextual de Archivos (Nautilus), Dolphin, Nemo o Thunar, activa la integración de Papernest con el gestor de archivos.</translation>
        </message>
        <message id="fadeButtonTitle">
            <source>Fade the strip in when it appears</source>
            <translation>Mostrar la barra con un fundido</translation>
        </message>
        <message id="textButtonTitle">
            <source>Show the file extension on the strip's buttons</source>
            <translation>Mostrar la extensión del archivo en los botones de la barra</translation>
        </message>
        <message id="cloudComingLater">
            <source>Backing up your templates to a cloud folder, and restoring them, arrive with a later version of Papernest.</source>
            <translation>La copia de seguridad de tus plantillas en una carpeta en la nube, y su restauración, llegarán en una versión posterior de Papernest.</translation>
        </message>
        <message id="tipHelpCloud">
            <source>Back up your templates to your cloud folder, or restore them from the latest backup.</source>
            <translation>Haz una copia de seguridad de tus plantillas en tu carpeta en la nube o restáuralas desde la última copia.</translation>
        </message>
        <message id="uploadButtonTitle">
            <source>Back Up to the Cloud</source>
            <translation>Copiar a la nube</translation>
        </message>
        <message id="downloadButtonTitle">
            <source>Restore from the Cloud</source>
            <translation>Restaurar desde la nube</translation>
        </message>
        <message id="syncCloudTip">
            <source>The backup holds your templates and their list, not your settings. Restoring replaces the templates of the same name and keeps the others.</source>
            <translation>La copia incluye tus plantillas y su lista, no tus ajustes. Al restaurar se sustituyen las plantillas con el mismo nombre y se conservan las demás.</translation>
        </message>
        <message id="uploading">
            <source>Backing up…</source>
            <translation>Copiando…</translation>
        </message>
        <message id="downloading">
            <source>Restoring…</source>
            <translation>Restaurando…</translation>
        </message>
        <message id="positiveUploaded">
            <source>Your templates have been backed up to the cloud folder.</source>
            <translation>Tus plantillas se han copiado en la carpeta en la nube.</translation>
        </message>
        <message id="notUploaded">
            <source>The backup could not be made. Any earlier backup is still there.</source>
            <translation>No se ha podido hacer la copia. La copia anterior, si existe, se conserva.</translation>
        </message>
        <message id="positiveDownload">
            <source>Your templates have been restored.</source>
            <translation>Tus plantillas se han restaurado.</translation>
        </message>
        <message id="errorDownload">
            <source>The templates could not be restored: there is no complete backup in the cloud folder, or it cannot be read. Nothing was changed.</source>
            <translation>No se han podido restaurar las plantillas: no hay una copia completa en la carpeta en la nube o no se puede leer. No se ha cambiado nada.</translation>
        </message>
        <message id="icloudNotFetch">
            <source>No cloud folder is available. Choose the folder your sync client (Nextcloud, Dropbox, Syncthing…) keeps in the cloud.</source>
            <translation>No hay ninguna carpeta en la nube disponible. Elige la carpeta que tu cliente de sincronización (Nextcloud, Dropbox, Syncthing…) mantiene en la nube.</translation>
        </message>
        <message id="showIcloudPreferences">
            <source>Choose Cloud Folder…</source>
            <translation>Elegir carpeta en la nube…</translation>
        </message>
        <message id="cancel">
            <source>Cancel</source>
            <translation>Cancelar</translation>
        </message>
        <message id="cloudFolderTitle">
            <source>Cloud Folder</source>
            <translation>Carpeta en la nube</translation>
        </message>
        <message id="cloudFolderMessage">
            <source>Choose a folder that your sync client keeps in the cloud. Papernest keeps its backup in it.</source>
            <translation>Elige una carpeta que tu cliente de sincronización mantenga en la nube. Papernest guarda en ella su copia de seguridad.</translation>
        </message>
        <message id="cloudFolderNoneFound">
            <source>No sync folder was found on this computer. Choose one with Other Folder…</source>
            <translation>No se ha encontrado ninguna carpeta sincronizada en este equipo. Elige una con Otra carpeta…</translation>
        </message>
        <message id="cloudFolderBrowse">
            <source>Other Folder…</source>
            <translation>Otra carpeta…</translation>
        </message>
        <message id="cloudFolderChoose">
            <source>Use This Folder</source>
            <translation>Usar esta carpeta</translation>
        </message>
        <message id="cloudFolderInUse">
            <source>in use</source>
            <translation>en uso</translation>
        </message>
        <message id="advanced">
            <source>Templates</source>
            <translation>Plantillas</translation>
        </message>
        <message id="enable">
            <source>On</source>
            <translation>Activa</translation>
        </message>
        <message id="icon">
            <source>Type</source>
            <translation>Tipo</translation>
        </message>
        <message id="template">
            <source>Template</source>
            <translation>Plantilla</translation>
        </message>
        <message id="titleFilesLabel">
            <source>Tick the templates to offer; drag rows to change their order.</source>
            <translation>Marca las plantillas que quieres ofrecer; arrastra las filas para cambiar su orden.</translation>
        </message>
        <message id="tipCustomTemplates">
            <source>Any file can be a template: add it with + or drop it on the list. New files are copies of it.</source>
            <translation>Cualquier archivo puede ser una plantilla: añádelo con + o suéltalo en la lista. Los archivos nuevos son copias de él.</translation>
        </message>
        <message id="resetDefaultsTemplate">
            <source>Restore Defaults</source>
            <translation>Restaurar predeterminadas</translation>
        </message>
        <message id="templateCategory">
            <source>Category:</source>
            <translation>Categoría:</translation>
        </message>
        <message id="noCategory">
            <source>No category</source>
            <translation>Sin categoría</translation>
        </message>
        <message id="categoryRefused">
            <source>A category name cannot hold control characters.</source>
            <translation>El nombre de una categoría no puede contener caracteres de control.</translation>
        </message>
        <message id="expandContentTitle">
            <source>Fill in variables in the text</source>
            <translation>Rellenar las variables del texto</translation>
        </message>
        <message id="expandContentTip">
            <source>Variables such as $YYYY inside the content of a text template get their values in every file made from it.</source>
            <translation>Las variables como $YYYY dentro del contenido de una plantilla de texto toman su valor en cada archivo creado con ella.</translation>
        </message>
        <message id="importDesktopTemplates">
            <source>Import from the desktop's Templates folder</source>
            <translation>Importar de la carpeta Plantillas del escritorio</translation>
        </message>
        <message id="importedDesktopTemplates">
            <source>Templates imported: %1</source>
            <translation>Plantillas importadas: %1</translation>
        </message>
        <message id="importAlreadyTemplates">
            <source>Already templates: %1</source>
            <translation>Ya eran plantillas: %1</translation>
        </message>
        <message id="noDesktopTemplates">
            <source>No templates of yours in the desktop's Templates folder.</source>
            <translation>No hay plantillas tuyas en la carpeta Plantillas del escritorio.</translation>
        </message>
        <message id="selectFileTemplate">
            <source>Choose the files to add as templates</source>
            <translation>Elige los archivos que quieres añadir como plantillas</translation>
        </message>
        <message id="minimunTemplatesShow">
            <source>At least 10 templates stay enabled. To turn off or remove another one, first enable or add a template.</source>
            <translation>Al menos 10 plantillas siguen activas. Para desactivar o quitar otra, activa o añade antes una plantilla.</translation>
        </message>
        <message id="todayWidgetTitle">
            <source>Papernest Templates</source>
            <translation>Plantillas de Papernest</translation>
        </message>
        <message id="todayWidgetClose">
            <source>Close</source>
            <translation>Cerrar</translation>
        </message>
        <message id="resetDefaultsQuestion">
            <source>Restore the built-in templates?</source>
            <translation>¿Restaurar las plantillas incluidas?</translation>
        </message>
        <message id="resetDefaultsInformative">
            <source>The %1 template files you added will be moved to the Trash, and the list goes back to the built-in templates.</source>
            <translation>Los %1 archivos de plantilla que añadiste se moverán a la papelera y la lista volverá a las plantillas incluidas.</translation>
        </message>
        <message id="resetDefaultsInformativeOne">
            <source>The template file you added will be moved to the Trash, and the list goes back to the built-in templates.</source>
            <translation>El archivo de plantilla que añadiste se moverá a la papelera y la lista volverá a las plantillas incluidas.</translation>
        </message>
        <message id="trashFailedQuestion">
            <source>The Trash cannot take these files</source>
            <translation>La papelera no admite estos archivos</translation>
        </message>
        <message id="trashFailedInformative">
            <source>%1 could not be moved to the Trash. Delete for good?</source>
            <translation>%1 no se pudo mover a la papelera. ¿Eliminar definitivamente?</translation>
        </message>
        <message id="deletePermanently">
            <source>Delete</source>
            <translation>Eliminar</translation>
        </message>
        <message id="templateMovedToTrash">
            <source>%1 was moved to the Trash.</source>
            <translation>%1 se ha movido a la papelera.</translation>
        </message>
        <message id="dropBetweenRows">
            <source>Drop files between two rows, or below the last one, to add them.</source>
            <translation>Suelta los archivos entre dos filas, o debajo de la última, para añadirlos.</translation>
        </message>
        <message id="minimumHelpTip">
            <source>Why at least 10 templates stay enabled</source>
            <translation>Por qué siguen activadas al menos 10 plantillas</translation>
        </message>
        <message id="openHelp">
            <source>Help</source>
            <translation>Ayuda</translation>
        </message>
        <message id="openHelpTip">
            <source>Open the help</source>
            <translation>Abrir la ayuda</translation>
        </message>
        <message id="addTemplatePrompt">
            <source>Add</source>
            <translation>Añadir</translation>
        </message>
        <message id="selectTemplateToRemove">
            <source>Select the template to remove.</source>
            <translation>Selecciona la plantilla que quieres quitar.</translation>
        </message>
        <message id="success">
            <source>Done</source>
            <translation>Listo</translation>
        </message>
        <message id="cloudFolderLabel">
            <source>Cloud folder: %1</source>
            <translation>Carpeta en la nube: %1</translation>
        </message>
        <message id="cloudFolderNotChosen">
            <source>No cloud folder chosen yet.</source>
            <translation>Aún no se ha elegido ninguna carpeta en la nube.</translation>
        </message>
        <message id="cloudFolderChange">
            <source>Change…</source>
            <translation>Cambiar…</translation>
        </message>
        <message id="cloudFolderChooseNow">
            <source>Choose Folder…</source>
            <translation>Elegir carpeta…</translation>
        </message>
        <message id="notAddedAsTemplates">
            <source>These files could not be added as templates:</source>
            <translation>Estos archivos no se han podido añadir como plantillas:</translation>
        </message>
        <message id="handOverNoAnswer">
            <source>Papernest did not confirm that it added the files. Look at its template list and add them again if they are missing.</source>
            <translation>Papernest no ha confirmado que añadiera los archivos. Revisa su lista de plantillas y vuelve a añadirlos si faltan.</translation>
        </message>
        <message id="cannotCreateFile">
            <source>The new file could not be created</source>
            <translation>No se ha podido crear el archivo nuevo</translation>
        </message>
        <message id="cannotCreateFileIn">
            <source>%1 could not be written: %2.</source>
            <translation>No se ha podido escribir %1: %2.</translation>
        </message>
        <message id="reasonTemplateMissing">
            <source>the template&apos;s file is missing</source>
            <translation>falta el archivo de la plantilla</translation>
        </message>
        <message id="reasonReadOnly">
            <source>the folder is on a read-only disk</source>
            <translation>la carpeta está en un disco de solo lectura</translation>
        </message>
        <message id="reasonNotAllowed">
            <source>you are not allowed to write in this folder</source>
            <translation>no tienes permiso para escribir en esta carpeta</translation>
        </message>
        <message id="reasonDiskFull">
            <source>the disk is full</source>
            <translation>el disco está lleno</translation>
        </message>
        <message id="reasonFolderGone">
            <source>the folder no longer exists</source>
            <translation>la carpeta ya no existe</translation>
        </message>
        <message id="reasonWriteFailed">
            <source>the file system refused the write</source>
            <translation>el sistema de archivos ha rechazado la escritura</translation>
        </message>
        <message id="templatesList">
            <source>Templates</source>
            <translation>Plantillas</translation>
        </message>
        <message id="filterTemplates">
            <source>Filter templates</source>
            <translation>Filtrar plantillas</translation>
        </message>
        <message id="showStripTitle">
            <source>Show the template strip while Papernest is in use</source>
            <translation>Mostrar la barra de plantillas mientras se usa Papernest</translation>
        </message>
        <message id="close">
            <source>Close</source>
            <translation>Cerrar</translation>
        </message>
    </context>
</TS>
