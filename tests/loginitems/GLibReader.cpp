#include "GLibReader.h"

#include <QFile>

#include <gio/gdesktopappinfo.h>

namespace GLibReader {

Reading read(const QString &path)
{
    Reading reading;
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData());
    if (!info)
        return reading;
    reading.loads = true;
    reading.hidden = g_desktop_app_info_get_is_hidden(info);
    if (g_desktop_app_info_has_key(info, "X-GNOME-Autostart-enabled"))
        reading.autostartEnabled = g_desktop_app_info_get_boolean(info, "X-GNOME-Autostart-enabled");
    if (gchar *exec = g_desktop_app_info_get_string(info, "Exec")) {
        gint argc = 0;
        gchar **argv = nullptr;
        if (g_shell_parse_argv(exec, &argc, &argv, nullptr)) {
            for (gint i = 0; i < argc; ++i)
                reading.exec << QString::fromUtf8(argv[i]);
            g_strfreev(argv);
        }
        g_free(exec);
    }
    g_object_unref(info);
    return reading;
}

} // namespace GLibReader
