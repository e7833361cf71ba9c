/* Nautilus (extension API 4) module: the Papernest items of the context menus. A thin client:
 * the extension service decides what the menus hold and does the work; this only turns
 * Nautilus's files into file:// URIs, asks (see pn-extension-client.h for the time limits)
 * and hands the chosen item back. No Qt in here: it runs inside Nautilus. */
#define G_LOG_DOMAIN "Papernest"

#include "pn-extension-client.h"

#include <gio/gio.h>
#include <gmodule.h>
#include <nautilus-extension.h>

#define PN_ACTIVATION_KEY "papernest-activation"

typedef struct {
    GObject parent_instance;
} PapernestMenuProvider;

typedef struct {
    GObjectClass parent_class;
} PapernestMenuProviderClass;

typedef struct {
    char *action;
    char *targeted_uri;
    GStrv selected_uris;
} Activation;

static void menu_provider_iface_init(NautilusMenuProviderInterface *iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED(PapernestMenuProvider, papernest_menu_provider, G_TYPE_OBJECT, 0,
    G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_MENU_PROVIDER, menu_provider_iface_init))

static void activation_free(gpointer data)
{
    Activation *activation = data;
    g_free(activation->action);
    g_free(activation->targeted_uri);
    g_strfreev(activation->selected_uris);
    g_free(activation);
}

static gboolean is_file_uri(const char *uri)
{
    char *scheme = uri != NULL ? g_uri_parse_scheme(uri) : NULL;
    gboolean local = g_strcmp0(scheme, "file") == 0;

    g_free(scheme);
    return local;
}

/* A local file's URI; views such as recent:// list files whose activation URI is the local one.
 * NULL when there is no local file behind the item. */
static char *local_uri(NautilusFileInfo *info)
{
    char *uri = nautilus_file_info_get_uri(info);

    if (is_file_uri(uri))
        return uri;
    g_free(uri);
    uri = nautilus_file_info_get_activation_uri(info);
    if (is_file_uri(uri))
        return uri;
    g_free(uri);
    return NULL;
}

static char *parent_uri(const char *uri)
{
    GFile *file = g_file_new_for_uri(uri);
    GFile *parent = g_file_get_parent(file);
    char *result = parent != NULL ? g_file_get_uri(parent) : NULL;

    g_clear_object(&parent);
    g_object_unref(file);
    return result;
}

static void on_item_activated(NautilusMenuItem *item, gpointer user_data)
{
    const Activation *activation = g_object_get_data(G_OBJECT(item), PN_ACTIVATION_KEY);

    if (activation != NULL)
        pn_extension_client_perform(
            activation->action, activation->targeted_uri, (const char *const *)activation->selected_uris);
}

static GList *make_items(GPtrArray *entries, const char *targeted_uri, const char *const *selected_uris)
{
    GList *items = NULL;

    if (entries == NULL)
        return NULL;
    for (guint i = 0; i < entries->len; ++i) {
        const PnMenuEntry *entry = g_ptr_array_index(entries, i);
        char *name = g_strconcat("PapernestMenuProvider::", entry->action, NULL);
        NautilusMenuItem *item = nautilus_menu_item_new(name, entry->title, NULL, entry->icon);
        Activation *activation = g_new0(Activation, 1);

        activation->action = g_strdup(entry->action);
        activation->targeted_uri = g_strdup(targeted_uri);
        activation->selected_uris = g_strdupv((GStrv)selected_uris);
        g_object_set_data_full(G_OBJECT(item), PN_ACTIVATION_KEY, activation, activation_free);
        g_signal_connect(item, "activate", G_CALLBACK(on_item_activated), NULL);
        items = g_list_append(items, item);
        g_free(name);
    }
    g_ptr_array_unref(entries);
    return items;
}

static GList *get_background_items(NautilusMenuProvider *provider, NautilusFileInfo *current_folder)
{
    char *folder;
    GList *items;

    if (current_folder == NULL)
        return NULL;
    folder = local_uri(current_folder);
    if (folder == NULL)
        return NULL;
    items = make_items(pn_extension_client_menu(PN_MENU_KIND_FOLDER_BACKGROUND, folder, NULL), folder, NULL);
    g_free(folder);
    return items;
}

static GList *get_file_items(NautilusMenuProvider *provider, GList *files)
{
    GPtrArray *uris;
    char *folder;
    GList *items = NULL;

    if (files == NULL)
        return NULL;
    uris = g_ptr_array_new_with_free_func(g_free);
    for (GList *l = files; l != NULL; l = l->next) {
        char *uri = local_uri(NAUTILUS_FILE_INFO(l->data));
        if (uri == NULL) {
            g_ptr_array_unref(uris);
            return NULL;
        }
        g_ptr_array_add(uris, uri);
    }
    g_ptr_array_add(uris, NULL);
    /* The folder the selection was made in; in a search or recent view, the first item's. */
    folder = parent_uri(g_ptr_array_index(uris, 0));
    if (folder != NULL) {
        const char *const *selected = (const char *const *)uris->pdata;
        items = make_items(pn_extension_client_menu(PN_MENU_KIND_SELECTED_ITEMS, folder, selected), folder, selected);
    }
    g_free(folder);
    g_ptr_array_unref(uris);
    return items;
}

static void menu_provider_iface_init(NautilusMenuProviderInterface *iface)
{
    iface->get_background_items = get_background_items;
    iface->get_file_items = get_file_items;
}

static void papernest_menu_provider_class_init(PapernestMenuProviderClass *klass) { }

static void papernest_menu_provider_class_finalize(PapernestMenuProviderClass *klass) { }

static void papernest_menu_provider_init(PapernestMenuProvider *self) { }

static GType provider_types[1];

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule *module)
{
    papernest_menu_provider_register_type(module);
    provider_types[0] = papernest_menu_provider_get_type();
    pn_extension_client_start();
}

G_MODULE_EXPORT void nautilus_module_shutdown(void)
{
    pn_extension_client_stop();
}

G_MODULE_EXPORT void nautilus_module_list_types(const GType **types, int *num_types)
{
    *types = provider_types;
    *num_types = G_N_ELEMENTS(provider_types);
}
