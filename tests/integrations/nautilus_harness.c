#include "nautilus_harness.h"

#include <gio/gio.h>
#include <gmodule.h>
#include <nautilus-extension.h>

/* --- a NautilusFileInfo of our own ------------------------------------------------------- */

typedef struct {
    GObject parent_instance;
    char *uri;
    char *activation_uri;
    gboolean is_directory;
} PnFakeFileInfo;

typedef struct {
    GObjectClass parent_class;
} PnFakeFileInfoClass;

static void pn_fake_file_info_iface_init(NautilusFileInfoInterface *iface);

G_DEFINE_TYPE_WITH_CODE(PnFakeFileInfo, pn_fake_file_info, G_TYPE_OBJECT,
    G_IMPLEMENT_INTERFACE(NAUTILUS_TYPE_FILE_INFO, pn_fake_file_info_iface_init))

#define PN_FAKE_FILE_INFO(o) (G_TYPE_CHECK_INSTANCE_CAST((o), pn_fake_file_info_get_type(), PnFakeFileInfo))

static void pn_fake_file_info_finalize(GObject *object)
{
    PnFakeFileInfo *self = PN_FAKE_FILE_INFO(object);
    g_free(self->uri);
    g_free(self->activation_uri);
    G_OBJECT_CLASS(pn_fake_file_info_parent_class)->finalize(object);
}

static void pn_fake_file_info_class_init(PnFakeFileInfoClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = pn_fake_file_info_finalize;
}

static void pn_fake_file_info_init(PnFakeFileInfo *self) { }

static gboolean fake_is_gone(NautilusFileInfo *info)
{
    return FALSE;
}

static char *fake_get_uri(NautilusFileInfo *info)
{
    return g_strdup(PN_FAKE_FILE_INFO(info)->uri);
}

static char *fake_get_activation_uri(NautilusFileInfo *info)
{
    PnFakeFileInfo *self = PN_FAKE_FILE_INFO(info);
    return g_strdup(self->activation_uri != NULL ? self->activation_uri : self->uri);
}

static char *fake_get_name(NautilusFileInfo *info)
{
    GFile *file = g_file_new_for_uri(PN_FAKE_FILE_INFO(info)->uri);
    char *name = g_file_get_basename(file);
    g_object_unref(file);
    return name;
}

static char *fake_get_parent_uri(NautilusFileInfo *info)
{
    GFile *file = g_file_new_for_uri(PN_FAKE_FILE_INFO(info)->uri);
    GFile *parent = g_file_get_parent(file);
    char *uri = parent != NULL ? g_file_get_uri(parent) : g_strdup("");
    g_clear_object(&parent);
    g_object_unref(file);
    return uri;
}

static char *fake_get_uri_scheme(NautilusFileInfo *info)
{
    return g_uri_parse_scheme(PN_FAKE_FILE_INFO(info)->uri);
}

static char *fake_get_mime_type(NautilusFileInfo *info)
{
    return g_strdup(PN_FAKE_FILE_INFO(info)->is_directory ? "inode/directory" : "text/plain");
}

static gboolean fake_is_mime_type(NautilusFileInfo *info, const char *mime_type)
{
    char *own = fake_get_mime_type(info);
    gboolean same = g_content_type_is_a(own, mime_type);
    g_free(own);
    return same;
}

static gboolean fake_is_directory(NautilusFileInfo *info)
{
    return PN_FAKE_FILE_INFO(info)->is_directory;
}

static GFileType fake_get_file_type(NautilusFileInfo *info)
{
    return PN_FAKE_FILE_INFO(info)->is_directory ? G_FILE_TYPE_DIRECTORY : G_FILE_TYPE_REGULAR;
}

static GFile *fake_get_location(NautilusFileInfo *info)
{
    return g_file_new_for_uri(PN_FAKE_FILE_INFO(info)->uri);
}

static GFile *fake_get_parent_location(NautilusFileInfo *info)
{
    GFile *file = fake_get_location(info);
    GFile *parent = g_file_get_parent(file);
    g_object_unref(file);
    return parent;
}

static void pn_fake_file_info_iface_init(NautilusFileInfoInterface *iface)
{
    iface->is_gone = fake_is_gone;
    iface->get_name = fake_get_name;
    iface->get_uri = fake_get_uri;
    iface->get_parent_uri = fake_get_parent_uri;
    iface->get_uri_scheme = fake_get_uri_scheme;
    iface->get_mime_type = fake_get_mime_type;
    iface->is_mime_type = fake_is_mime_type;
    iface->is_directory = fake_is_directory;
    iface->get_activation_uri = fake_get_activation_uri;
    iface->get_file_type = fake_get_file_type;
    iface->get_location = fake_get_location;
    iface->get_parent_location = fake_get_parent_location;
}

static NautilusFileInfo *fake_file_new(const PnHarnessFile *file)
{
    PnFakeFileInfo *self = g_object_new(pn_fake_file_info_get_type(), NULL);
    self->uri = g_strdup(file->uri);
    self->activation_uri = g_strdup(file->activation_uri);
    self->is_directory = file->is_directory;
    return NAUTILUS_FILE_INFO(self);
}

/* --- the module, loaded as Nautilus loads it --------------------------------------------- */

typedef struct {
    GTypeModule parent_instance;
    char *path;
    GModule *library;
    void (*initialize)(GTypeModule *module);
    void (*shutdown)(void);
    void (*list_types)(const GType **types, int *num_types);
} PnHarnessModule;

typedef struct {
    GTypeModuleClass parent_class;
} PnHarnessModuleClass;

G_DEFINE_TYPE(PnHarnessModule, pn_harness_module, G_TYPE_TYPE_MODULE)

#define PN_HARNESS_MODULE(o) (G_TYPE_CHECK_INSTANCE_CAST((o), pn_harness_module_get_type(), PnHarnessModule))

static gboolean harness_module_load(GTypeModule *type_module)
{
    PnHarnessModule *module = PN_HARNESS_MODULE(type_module);

    module->library = g_module_open(module->path, G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL);
    if (module->library == NULL) {
        g_warning("%s", g_module_error());
        return FALSE;
    }
    if (!g_module_symbol(module->library, "nautilus_module_initialize", (gpointer *)&module->initialize)
        || !g_module_symbol(module->library, "nautilus_module_shutdown", (gpointer *)&module->shutdown)
        || !g_module_symbol(module->library, "nautilus_module_list_types", (gpointer *)&module->list_types)) {
        g_warning("%s", g_module_error());
        g_module_close(module->library);
        module->library = NULL;
        return FALSE;
    }
    module->initialize(type_module);
    return TRUE;
}

static void harness_module_unload(GTypeModule *type_module)
{
    PnHarnessModule *module = PN_HARNESS_MODULE(type_module);

    module->shutdown();
    g_module_close(module->library);
    module->library = NULL;
}

static void pn_harness_module_class_init(PnHarnessModuleClass *klass)
{
    G_TYPE_MODULE_CLASS(klass)->load = harness_module_load;
    G_TYPE_MODULE_CLASS(klass)->unload = harness_module_unload;
}

static void pn_harness_module_init(PnHarnessModule *module) { }

/* --- state of the harness ---------------------------------------------------------------- */

static PnHarnessModule *harness_module;
static GObject *provider;
static GList *last_items;
static guint service_watch;
static gboolean service_present;

static void on_service_appeared(GDBusConnection *connection, const char *name, const char *owner, gpointer data)
{
    service_present = TRUE;
}

static void on_service_vanished(GDBusConnection *connection, const char *name, gpointer data)
{
    service_present = FALSE;
}

static int keep_items(GList *items)
{
    if (last_items != NULL)
        nautilus_menu_item_list_free(last_items);
    last_items = items;
    return (int)g_list_length(items);
}

gboolean pn_harness_load(const char *module_path, char **error)
{
    const GType *types = NULL;
    int count = 0;
    GDBusConnection *bus;

    /* A critical or warning from GLib while the module runs is a fault of the module. */
    g_log_set_always_fatal(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
    harness_module = g_object_new(pn_harness_module_get_type(), NULL);
    harness_module->path = g_strdup(module_path);
    if (!g_type_module_use(G_TYPE_MODULE(harness_module))) {
        *error = g_strdup_printf("%s does not load", module_path);
        return FALSE;
    }
    harness_module->list_types(&types, &count);
    for (int i = 0; i < count && provider == NULL; ++i) {
        if (g_type_is_a(types[i], NAUTILUS_TYPE_MENU_PROVIDER))
            provider = g_object_new(types[i], NULL);
    }
    if (provider == NULL) {
        *error = g_strdup_printf("%s lists no NautilusMenuProvider among %d types", module_path, count);
        return FALSE;
    }
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
    service_watch = g_bus_watch_name_on_connection(bus, "com.tamberlin.papernest.extension",
        G_BUS_NAME_WATCHER_FLAGS_NONE, on_service_appeared, on_service_vanished, NULL, NULL);
    g_object_unref(bus);
    return TRUE;
}

void pn_harness_unload(void)
{
    keep_items(NULL);
    if (service_watch != 0)
        g_bus_unwatch_name(service_watch);
    service_watch = 0;
    g_clear_object(&provider);
    /* Nautilus never unloads a module; neither do we (its types stay registered), but the
     * module gets its shutdown call so that it lets go of the bus. */
    if (harness_module != NULL && harness_module->library != NULL)
        harness_module->shutdown();
}

int pn_harness_background_items(const PnHarnessFile *folder)
{
    NautilusFileInfo *info = fake_file_new(folder);
    int count = keep_items(nautilus_menu_provider_get_background_items(NAUTILUS_MENU_PROVIDER(provider), info));
    g_object_unref(info);
    return count;
}

int pn_harness_file_items(const PnHarnessFile *files, int count)
{
    GList *infos = NULL;
    int found;

    for (int i = 0; i < count; ++i)
        infos = g_list_append(infos, fake_file_new(&files[i]));
    found = keep_items(nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider), infos));
    g_list_free_full(infos, g_object_unref);
    return found;
}

char *pn_harness_item_property(int index, const char *property)
{
    GObject *item = g_list_nth_data(last_items, (guint)index);
    char *value = NULL;

    if (item != NULL)
        g_object_get(item, property, &value, NULL);
    return value;
}

void pn_harness_activate(int index)
{
    NautilusMenuItem *item = g_list_nth_data(last_items, (guint)index);

    if (item != NULL)
        nautilus_menu_item_activate(item);
}

void pn_harness_iterate(void)
{
    while (g_main_context_iteration(NULL, FALSE))
        ;
}

gboolean pn_harness_wait_for_service(gboolean present, int timeout_ms)
{
    const gint64 deadline = g_get_monotonic_time() + (gint64)timeout_ms * 1000;

    while (service_present != present && g_get_monotonic_time() < deadline) {
        if (!g_main_context_iteration(NULL, FALSE))
            g_usleep(2000);
    }
    /* Whatever the module queued on the same signal runs before our watch's callback; let any
     * follow-up of it run too. */
    pn_harness_iterate();
    return service_present == present;
}
