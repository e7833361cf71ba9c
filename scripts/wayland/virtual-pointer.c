/* A pointer for a headless wlroots compositor, which has no input devices of its own.
 *
 *   pn-wlpointer WIDTH HEIGHT COMMAND...
 *
 * WIDTH x HEIGHT is the layout's extent (one output at the origin). Commands, run in order:
 *   move X Y      the pointer to X,Y (layout coordinates)
 *   click [N]     press and release button N (1 left, 2 middle, 3 right; default 1)
 *   double        two left clicks in quick succession
 *   drag X Y      press the left button here, move to X,Y in steps, release
 *   wait MS       sleep MS milliseconds
 */
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

/* Turns the command line into pointer events sent through the compositor's virtual pointer
   protocol. The registry listener fills the manager and seat during the first roundtrip, and main
   creates the pointer from them before it runs any command. Commands are read and carried out in
   one pass, so those ahead of a bad one have already taken effect. The helpers share the static
   display, pointer and extent, which main must set first. */
static struct zwlr_virtual_pointer_manager_v1 *manager;
static struct wl_seat *seat;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

/* Milliseconds on the monotonic clock, cut to the protocol's 32 bits, so the value wraps after
   about 49.7 days. */
static uint32_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static struct wl_display *display;
static struct zwlr_virtual_pointer_v1 *pointer;
static uint32_t width, height;

/* The compositor places the pointer at x/width and y/height of the extent: 300 of 600 is halfway.
   The frame ends the event group, and the roundtrip waits until the compositor has handled it, so
   a caller's sleep starts after that. */
static void move_to(uint32_t x, uint32_t y)
{
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
}

static void button(uint32_t code, int pressed)
{
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), code, pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                                                      : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
}

static uint32_t button_code(int n)
{
    return n == 3 ? BTN_RIGHT : n == 2 ? BTN_MIDDLE : BTN_LEFT;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT COMMAND...\n", argv[0]);
        return 2;
    }
    width = (uint32_t)atoi(argv[1]);
    height = (uint32_t)atoi(argv[2]);
    display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "pn-wlpointer: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    /* Globals arrive as events, so manager stays null until this roundtrip has dispatched them. */
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "pn-wlpointer: the compositor has no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    /* A null seat is allowed here: the protocol treats it as an optional suggestion. */
    pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);
    /* Last position sent by move or drag, never read back from the compositor; drag starts its
       interpolation here. */
    uint32_t x = 0, y = 0;
    for (int i = 3; i < argc; ++i) {
        const char *verb = argv[i];
        /* With too few arguments the test fails and the verb ends in the unknown-command branch. */
        if (strcmp(verb, "move") == 0 && i + 2 < argc) {
            x = (uint32_t)atoi(argv[++i]);
            y = (uint32_t)atoi(argv[++i]);
            move_to(x, y);
        } else if (strcmp(verb, "click") == 0) {
            int n = 1;
            /* Only a lone 1, 2 or 3 is taken as the button; in "click wait 50", wait stays the
               next command. */
            if (i + 1 < argc && argv[i + 1][0] >= '1' && argv[i + 1][0] <= '3' && argv[i + 1][1] == '\0')
                n = atoi(argv[++i]);
            button(button_code(n), 1);
            usleep(30000);
            button(button_code(n), 0);
        } else if (strcmp(verb, "double") == 0) {
            for (int k = 0; k < 2; ++k) {
                button(BTN_LEFT, 1);
                usleep(20000);
                button(BTN_LEFT, 0);
                usleep(60000);
            }
        } else if (strcmp(verb, "drag") == 0 && i + 2 < argc) {
            const uint32_t tx = (uint32_t)atoi(argv[++i]);
            const uint32_t ty = (uint32_t)atoi(argv[++i]);
            button(BTN_LEFT, 1);
            for (int step = 1; step <= 20; ++step) {
                /* The unsigned difference is cast to int so that leftward or upward drags work:
                   from 500 to 100 it is -400, giving 480 at step 1 and exactly 100 at step 20. */
                move_to(x + (uint32_t)((int)(tx - x) * step / 20), y + (uint32_t)((int)(ty - y) * step / 20));
                usleep(20000);
            }
            x = tx;
            y = ty;
            usleep(100000);
            button(BTN_LEFT, 0);
        } else if (strcmp(verb, "wait") == 0 && i + 1 < argc) {
            usleep((useconds_t)atoi(argv[++i]) * 1000);
        } else {
            fprintf(stderr, "pn-wlpointer: unknown command %s\n", verb);
            return 2;
        }
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    /* Makes sure the destroy request has reached the compositor before the connection closes. */
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
