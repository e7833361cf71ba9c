#pragma once

/* Loads the Nautilus module the way Nautilus does (a GTypeModule over GModule, then the three
 * nautilus_module_* entry points), instantiates its menu provider, and asks it for menus with
 * stand-in NautilusFileInfo objects. Plain C types only, for the C++ test. */

#include <glib.h>

G_BEGIN_DECLS

/* FALSE with *error (g_free) when the module does not load or provides no menu provider. */
gboolean pn_harness_load(const char *module_path, char **error);
void pn_harness_unload(void);

/* A file as Nautilus shows it: its URI, its activation URI (NULL: the same) and whether it is a
 * folder. */
typedef struct { /* NOLINT(modernize-use-using): this header is C as well */
    const char *uri;
    const char *activation_uri;
    gboolean is_directory;
} PnHarnessFile;

/* Asks the provider; answers the number of items. The items stay until the next question. */
int pn_harness_background_items(const PnHarnessFile *folder);
int pn_harness_file_items(const PnHarnessFile *files, int count);

/* A property of an item of the last answer ("label", "icon", "name"); g_free. */
char *pn_harness_item_property(int index, const char *property);
void pn_harness_activate(int index);

/* Runs the default main context until `present` matches whether the service's name is owned on
 * the bus (as seen through a watch of its own, queued behind the module's) or `timeout_ms`
 * passes; answers whether it matched. */
gboolean pn_harness_wait_for_service(gboolean present, int timeout_ms);
/* Runs whatever the default main context has ready. */
void pn_harness_iterate(void);

G_END_DECLS
