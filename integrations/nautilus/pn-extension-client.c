#define G_LOG_DOMAIN "Papernest"

#include "pn-extension-client.h"

#include <gio/gio.h>

#define PN_BUS_NAME "com.tamberlin.papernest.extension"
#define PN_OBJECT_PATH "/com/tamberlin/papernest/extension"
#define PN_INTERFACE "com.tamberlin.papernest.Extension"

typedef struct {
    GDBusConnection *bus;
    GCancellable *cancellable;
    guint watch_id;
    guint signal_id;
    gboolean have_folders;
    GPtrArray *folders; /* GFile */
    guint generation;
    gint64 stalled_until;
} Client;

static Client client;

static void entry_free(gpointer data)
{
    PnMenuEntry *entry = data;
    g_free(entry->title);
    g_free(entry->action);
    g_free(entry->icon);
    g_free(entry);
}

static void forget_folders(void)
{
    g_clear_pointer(&client.folders, g_ptr_array_unref);
    client.have_folders = FALSE;
}

static void take_folders(GVariant *uris)
{
    GVariantIter iter;
    const char *uri;

    forget_folders();
    client.folders = g_ptr_array_new_with_free_func(g_object_unref);
    g_variant_iter_init(&iter, uris);
    while (g_variant_iter_next(&iter, "&s", &uri))
        g_ptr_array_add(client.folders, g_file_new_for_uri(uri));
    client.have_folders = TRUE;
}

static gboolean is_stalled(void)
{
    return g_get_monotonic_time() < client.stalled_until;
}

static void note_failure(const char *what, const GError *error)
{
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        client.stalled_until = g_get_monotonic_time() + (gint64)PN_EXTENSION_STALL_PAUSE_S * G_USEC_PER_SEC;
        g_message("%s: the extension service is too slow; no menus for %d s", what, PN_EXTENSION_STALL_PAUSE_S);
    } else {
        g_debug("%s: %s", what, error->message);
    }
}

static void on_folders_read(GObject *source, GAsyncResult *result, gpointer user_data)
{
    GError *error = NULL;
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    GVariant *value;

    if (reply == NULL) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            g_debug("reading DirectoryURLs: %s", error->message);
        g_error_free(error);
        return;
    }
    /* A reply overtaken by a later read or by the owner going away is stale. */
    if (GPOINTER_TO_UINT(user_data) == client.generation) {
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY))
            take_folders(value);
        g_variant_unref(value);
    }
    g_variant_unref(reply);
}

static void read_folders_async(void)
{
    g_dbus_connection_call(client.bus, PN_BUS_NAME, PN_OBJECT_PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", PN_INTERFACE, "DirectoryURLs"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
        client.cancellable, on_folders_read, GUINT_TO_POINTER(++client.generation));
}

static void on_appeared(GDBusConnection *connection, const char *name, const char *owner, gpointer user_data)
{
    client.stalled_until = 0;
    read_folders_async();
}

static void on_vanished(GDBusConnection *connection, const char *name, gpointer user_data)
{
    ++client.generation;
    client.stalled_until = 0;
    forget_folders();
}

static void on_folders_changed(GDBusConnection *connection, const char *sender, const char *object_path,
    const char *interface_name, const char *signal_name, GVariant *parameters, gpointer user_data)
{
    GVariant *uris;

    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(as)")))
        return;
    ++client.generation;
    uris = g_variant_get_child_value(parameters, 0);
    take_folders(uris);
    g_variant_unref(uris);
}

void pn_extension_client_start(void)
{
    GError *error = NULL;

    if (client.bus != NULL)
        return;
    client.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (client.bus == NULL) {
        g_message("no session bus, no Papernest menus: %s", error->message);
        g_error_free(error);
        return;
    }
    client.cancellable = g_cancellable_new();
    client.signal_id = g_dbus_connection_signal_subscribe(client.bus, PN_BUS_NAME, PN_INTERFACE, "DirectoryURLsChanged",
        PN_OBJECT_PATH, NULL, G_DBUS_SIGNAL_FLAGS_NONE, on_folders_changed, NULL, NULL);
    client.watch_id = g_bus_watch_name_on_connection(
        client.bus, PN_BUS_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared, on_vanished, NULL, NULL);
    /* Asked once with activation, so that the first right-click finds the service running. */
    read_folders_async();
}

void pn_extension_client_stop(void)
{
    if (client.bus == NULL)
        return;
    g_cancellable_cancel(client.cancellable);
    g_clear_object(&client.cancellable);
    g_bus_unwatch_name(client.watch_id);
    g_dbus_connection_signal_unsubscribe(client.bus, client.signal_id);
    client.watch_id = 0;
    client.signal_id = 0;
    ++client.generation;
    client.stalled_until = 0;
    forget_folders();
    g_clear_object(&client.bus);
}

/* Milliseconds left before `deadline` (monotonic, in µs); 0 when it has passed. */
static int remaining_ms(gint64 deadline)
{
    gint64 left = (deadline - g_get_monotonic_time()) / 1000;
    return left > 0 ? (int)left : 0;
}

static gboolean ensure_folders(gint64 deadline)
{
    GError *error = NULL;
    GVariant *reply;
    GVariant *value;
    int timeout;
    guint generation;

    if (client.have_folders)
        return TRUE;
    timeout = remaining_ms(deadline);
    if (timeout == 0)
        return FALSE;
    generation = ++client.generation;
    reply = g_dbus_connection_call_sync(client.bus, PN_BUS_NAME, PN_OBJECT_PATH, "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", PN_INTERFACE, "DirectoryURLs"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        timeout, NULL, &error);
    if (reply == NULL) {
        note_failure("reading DirectoryURLs", error);
        g_error_free(error);
        return FALSE;
    }
    g_variant_get(reply, "(v)", &value);
    if (generation == client.generation && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY))
        take_folders(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return client.have_folders;
}

static gboolean is_served(const char *uri)
{
    GFile *file = g_file_new_for_uri(uri);
    gboolean served = FALSE;

    for (guint i = 0; !served && i < client.folders->len; ++i) {
        GFile *folder = g_ptr_array_index(client.folders, i);
        served = g_file_equal(file, folder) || g_file_has_prefix(file, folder);
    }
    g_object_unref(file);
    return served;
}

static GPtrArray *read_menu(GVariant *reply)
{
    GVariantIter *iter;
    const char *title, *action, *icon;
    GPtrArray *entries = g_ptr_array_new_with_free_func(entry_free);

    g_variant_get(reply, "(a(sss))", &iter);
    while (g_variant_iter_next(iter, "(&s&s&s)", &title, &action, &icon)) {
        PnMenuEntry *entry;
        if (*title == '\0' || *action == '\0')
            continue;
        entry = g_new0(PnMenuEntry, 1);
        entry->title = g_strdup(title);
        entry->action = g_strdup(action);
        entry->icon = *icon != '\0' ? g_strdup(icon) : NULL;
        g_ptr_array_add(entries, entry);
    }
    g_variant_iter_free(iter);
    if (entries->len == 0) {
        g_ptr_array_unref(entries);
        return NULL;
    }
    return entries;
}

GPtrArray *pn_extension_client_menu(PnMenuKind kind, const char *targeted_uri, const char *const *selected_uris)
{
    const gint64 deadline = g_get_monotonic_time() + (gint64)PN_EXTENSION_MENU_BUDGET_MS * 1000;
    GError *error = NULL;
    GVariant *reply;
    GPtrArray *entries;
    int timeout;

    if (client.bus == NULL || targeted_uri == NULL || is_stalled())
        return NULL;
    if (!ensure_folders(deadline))
        return NULL;
    if (!is_served(targeted_uri))
        return NULL;
    for (const char *const *uri = selected_uris; uri != NULL && *uri != NULL; ++uri) {
        if (!is_served(*uri))
            return NULL;
    }
    timeout = remaining_ms(deadline);
    if (timeout == 0)
        return NULL;
    reply = g_dbus_connection_call_sync(client.bus, PN_BUS_NAME, PN_OBJECT_PATH, PN_INTERFACE, "MenuForMenuKind",
        g_variant_new("(us^as)", (guint32)kind, targeted_uri,
            selected_uris != NULL ? selected_uris : (const char *const[]) { NULL }),
        G_VARIANT_TYPE("(a(sss))"), G_DBUS_CALL_FLAGS_NONE, timeout, NULL, &error);
    if (reply == NULL) {
        note_failure("MenuForMenuKind", error);
        g_error_free(error);
        return NULL;
    }
    entries = read_menu(reply);
    g_variant_unref(reply);
    return entries;
}

static void on_performed(GObject *source, GAsyncResult *result, gpointer user_data)
{
    GError *error = NULL;
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    char *action = user_data;
    gboolean done = FALSE;

    if (reply == NULL) {
        g_message("%s: %s", action, error->message);
        g_error_free(error);
    } else {
        g_variant_get(reply, "(b)", &done);
        if (!done)
            g_message("%s: refused by the extension service", action);
        g_variant_unref(reply);
    }
    g_free(action);
}

void pn_extension_client_perform(const char *action, const char *targeted_uri, const char *const *selected_uris)
{
    if (client.bus == NULL)
        return;
    g_dbus_connection_call(client.bus, PN_BUS_NAME, PN_OBJECT_PATH, PN_INTERFACE, "Perform",
        g_variant_new(
            "(ss^as)", action, targeted_uri, selected_uris != NULL ? selected_uris : (const char *const[]) { NULL }),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, NULL, on_performed, g_strdup(action));
}
