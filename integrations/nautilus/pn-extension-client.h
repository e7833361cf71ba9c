#pragma once

/* The extension service (com.tamberlin.papernest.extension on the session bus) as the Nautilus
 * module sees it. Everything here runs on Nautilus's main thread, and nothing may freeze it:
 * a menu question costs at most PN_EXTENSION_MENU_BUDGET_MS in all, and a service that let one
 * run out is not asked again for PN_EXTENSION_STALL_PAUSE_S seconds unless its owner changes.
 *
 * The set of served folders (DirectoryURLs) is cached: filled when the service appears, kept
 * current from DirectoryURLsChanged, dropped when the service goes away; a menu question with
 * no cache reads it first, within the same budget. */

#include <glib.h>

G_BEGIN_DECLS

#define PN_EXTENSION_MENU_BUDGET_MS 250
#define PN_EXTENSION_STALL_PAUSE_S 5

typedef enum {
    PN_MENU_KIND_SELECTED_ITEMS = 0,
    PN_MENU_KIND_FOLDER_BACKGROUND = 1,
} PnMenuKind;

typedef struct {
    char *title;
    char *action;
    char *icon;
} PnMenuEntry;

/* Connects to the session bus, follows the service and the served set, and asks for the set
 * in the background (which starts the service when the bus can activate it). Never blocks on
 * the service. Safe to call again after pn_extension_client_stop(). */
void pn_extension_client_start(void);
void pn_extension_client_stop(void);

/* The service's menu for the folder `targeted_uri` (kind 1) or for the items `selected_uris`
 * inside it (kind 0, NULL-terminated), as a GPtrArray of PnMenuEntry; NULL for no menu: the
 * folder or an item lies outside the served set, the service is absent, slow or failed, or it
 * offers nothing. */
GPtrArray *pn_extension_client_menu(PnMenuKind kind, const char *targeted_uri, const char *const *selected_uris);

/* Hands the chosen action to the service without waiting for it; a failure is only logged. */
void pn_extension_client_perform(const char *action, const char *targeted_uri, const char *const *selected_uris);

G_END_DECLS
