#!/bin/bash
# make check-wayland: our programs in a real Wayland session on this machine. sway runs headless
# (no GPU, no input devices) with waybar as its bar and status-notifier host; the programs run
# natively (QT_QPA_PLATFORM=wayland). The pointer is a virtual one of our own (sway's
# zwlr_virtual_pointer), the keyboard wtype's; swaymsg -t get_tree shows the windows and grim
# takes the pictures.
#
# Run as root: it installs what is missing, builds, creates the ordinary user the session runs as
# (sway refuses to run as root), and runs everything as that user with a home and
# XDG_RUNTIME_DIR of its own under a temporary folder. One line per scenario, "ok ..." or
# "FAILED ...: why"; the pictures and logs go to build/check-wayland/. Stops what it started.
#
#   scripts/check-wayland.sh            (PN_BUILD: the build folder, default build/)
set -u

here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/session-check.sh"
root=$(dirname "$here")
build=${PN_BUILD:-$root/build}
out=${PN_CHECK_OUT:-$build/check-wayland}
check_user=papernest-check
width=1280
height=800
bar=26

# --- The session, as the check user (inside its own dbus-run-session) ---------------------------
if [ "${1:-}" = "--session" ]; then
    tmp=$2
    build=$3
    shots=$tmp/shots
    logs=$tmp/logs
    export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
    export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
    export LANG=C.UTF-8 QT_QPA_PLATFORM=wayland
    unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
    mkdir -p "$shots" "$logs" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$HOME/Desktop"
    # Services the bus starts (dconf, portals) must see the same home.
    dbus-update-activation-environment HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME LANG
    tool=$tmp/tool/pn-wlpointer
    session="python3 $tmp/session.py"
    pids=()
    # The check's lines go to descriptor 3 (the terminal); the session's own chatter elsewhere.
    session_check_lines
    pointer() { "$tool" "$width" "$height" "$@"; }
    popup() { $session windows com.tamberlin.papernest | grep -E '^[0-9-]+ [0-9-]+ 364 425 floating'; }
    no_popup() { ! popup; }
    window_titled() { $session windows "$1" | grep -q " $2\$"; }
    shot() { grim "$shots/$1.png"; }
    stop_all() {
        for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
        for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    }
    trap stop_all EXIT

    cat >"$tmp/conf/sway.conf" <<EOF
output HEADLESS-1 resolution ${width}x${height} background #3c3f44 solid_color
default_border pixel 1
exec waybar -c $tmp/conf/waybar.json -s $tmp/conf/waybar.css
EOF
    cat >"$tmp/conf/waybar.json" <<EOF
{ "layer": "top", "position": "top", "height": $bar,
  "modules-left": ["sway/workspaces"], "modules-right": ["tray"],
  "tray": { "icon-size": 18, "spacing": 8 } }
EOF
    cat >"$tmp/conf/waybar.css" <<'EOF'
* { font-family: sans-serif; font-size: 13px; border: none; border-radius: 0; }
window#waybar { background: #23252a; color: #ffffff; }
#tray { padding: 0 10px; }
EOF
    # The installed desktop entry is what names the application after its id.
    cp "$root/packaging/com.tamberlin.papernest.desktop" "$XDG_DATA_HOME/applications/"

    sway -c "$tmp/conf/sway.conf" >"$logs/sway.log" 2>&1 &
    pids+=($!)
    if ! wait_for 10 sh -c 'ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock && ls "$XDG_RUNTIME_DIR"/wayland-?'; then
        failed "sway: did not start (see sway.log)"
        exit 1
    fi
    SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -1)
    WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-? | head -1)")
    export SWAYSOCK WAYLAND_DISPLAY
    watcher() {
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q 'boolean true'
    }
    if ! wait_for 15 watcher; then
        failed "waybar: no status-notifier host on the bus (see sway.log)"
        exit 1
    fi
    ok "sway headless with waybar as the status-notifier host"

    "$build/bin/papernest-cli" set enableDoubleClick true >/dev/null
    "$build/bin/papernest-cli" set enableHidePopup true >/dev/null
    "$build/bin/papernest" >"$logs/papernest.log" 2>&1 &
    app=$!
    pids+=($app)

    # 0. A first start: the welcome window, which says what to click. Closed before the rest.
    welcome() { $session windows com.tamberlin.papernest | grep -q ' Papernest$'; }
    if wait_for 5 welcome; then
        sleep 0.5
        shot welcome
        swaymsg '[app_id="com.tamberlin.papernest" title="^Papernest$"] kill' >/dev/null
        ok "first start: the welcome window opens"
    else
        failed "first start: no welcome window"
    fi

    # 1. The tray item: registered with waybar's watcher and drawn in its tray.
    registered() {
        dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
            org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
            string:RegisteredStatusNotifierItems | grep -q "StatusNotifierItem-$app-"
    }
    icon_x=
    icon_y=
    if wait_for 10 registered; then
        sleep 1
        grim -t ppm -g "0,0 ${width}x${bar}" "$tmp/conf/bar.ppm"
        if position=$($session icon "$tmp/conf/bar.ppm" "$bar" 2>"$logs/icon.err"); then
            read -r icon_x icon_y <<<"$position"
            ok "tray: our item is registered and drawn in waybar's tray at $icon_x,$icon_y"
        else
            failed "tray: registered, but nothing drawn in the tray ($(cat "$logs/icon.err"))"
        fi
        shot tray
    else
        failed "tray: the item never registered with waybar's watcher"
    fi

    # 2. A click on the icon opens the popup: waybar gives no position on the screen, so top
    #    right under the bar.
    if [ -n "$icon_x" ]; then
        pointer move "$icon_x" "$icon_y" wait 150 click
        if wait_for 5 popup; then
            read -r px py pw ph _ <<<"$(popup)"
            right=$((px + pw))
            if [ "$right" -ge $((width - 12)) ] && [ "$py" -ge "$bar" ] && [ "$py" -le $((bar + 12)) ]; then
                ok "click on the icon: the popup opens at $px,$py, top right under the bar"
            else
                failed "click on the icon: the popup opened at $px,$py ($pw x $ph), not top right under the bar"
            fi
            sleep 0.3
            shot popup
        else
            failed "click on the icon: no popup"
        fi
    fi

    # 3. A click elsewhere closes the transient popup (the focus leaves it).
    if popup >/dev/null; then
        pointer move $((width / 3)) $((height * 2 / 3)) wait 150 click
        if wait_for 3 no_popup; then
            ok "click outside: the popup closes"
        else
            failed "click outside: the popup stays open"
        fi
    fi

    # 4. The second launch toggles the popup.
    "$build/bin/papernest" >>"$logs/papernest.log" 2>&1
    if wait_for 3 popup; then
        "$build/bin/papernest" >>"$logs/papernest.log" 2>&1
        if wait_for 3 no_popup; then
            ok "second launch: opens the popup, the next one closes it"
        else
            failed "second launch: opened the popup, the next one did not close it"
        fi
    else
        failed "second launch: no popup"
    fi

    # 5. The tray menu (right click in waybar): its first item opens the popup.
    if [ -n "$icon_x" ]; then
        pointer move "$icon_x" "$icon_y" wait 150 click 3 wait 700
        shot tray-menu
        # waybar hangs the menu from the click, its right edge there; the first item just below.
        pointer move $((icon_x - 100)) $((icon_y + 15)) wait 300 click
        if wait_for 3 popup; then
            ok "tray menu: \"Open Papernest\" opens the popup"
        else
            failed "tray menu: choosing its first item opened no popup"
        fi
    fi

    # 6. Double-click a row: the save dialog on the Desktop; Return writes the file.
    if popup >/dev/null || { "$build/bin/papernest" && wait_for 3 popup; }; then
        read -r px py _ <<<"$(popup)"
        first=$("$build/bin/papernest-cli" list | head -1)
        pointer move $((px + 180)) $((py + 100)) wait 200 double
        if wait_for 5 window_titled com.tamberlin.papernest "Save New File As"; then
            sleep 0.5
            shot save-dialog
            wtype -s 400 -k Shift_L -k Return
            expected="$HOME/Desktop/NewFile.$(echo "$first" | cut -d. -f2)"
            if wait_for 5 test -f "$expected"; then
                ok "double-click on \"$first\": the save dialog, and Return writes $(basename "$expected")"
            else
                failed "double-click on \"$first\": the dialog came, but $expected was not written"
            fi
        else
            failed "double-click: no save dialog"
        fi
    else
        failed "double-click: could not open the popup"
    fi

    # 7. Preferences, from the popup's Settings button; the strip is not shown on Wayland.
    "$build/bin/papernest" >>"$logs/papernest.log" 2>&1
    if wait_for 3 popup; then
        read -r px py _ <<<"$(popup)"
        pointer move $((px + 263)) $((py + 55)) wait 200 click
        if wait_for 5 window_titled com.tamberlin.papernest Settings; then
            sleep 0.5
            shot preferences
            ok "Settings: the Preferences window opens"
            others=$($session windows com.tamberlin.papernest | grep -vc ' Settings$')
            if [ "$others" -eq 0 ]; then
                ok "strip: not shown on Wayland (no window of ours but Preferences)"
            else
                failed "strip: $others more windows of ours are open"
            fi
            swaymsg '[app_id="com.tamberlin.papernest" title="^Settings$"] kill' >/dev/null
        else
            failed "Settings: no Preferences window"
        fi
    else
        failed "Settings: could not open the popup"
    fi

    # 8. The other behaviours. Application-defined: a click elsewhere leaves it open, the next
    #    launch closes it. Semi-transient: it closes when the application loses the focus. A
    #    behaviour set now counts from the next opening.
    outside_click() { pointer move $((width / 3)) $((height * 2 / 3)) wait 150 click; }
    "$build/bin/papernest-cli" set pop-up-behaviour 2 >/dev/null
    "$build/bin/papernest" >>"$logs/papernest.log" 2>&1 && wait_for 3 popup && "$build/bin/papernest" && wait_for 3 no_popup
    "$build/bin/papernest" >>"$logs/papernest.log" 2>&1
    if wait_for 3 popup; then
        outside_click
        sleep 1
        if popup >/dev/null; then
            "$build/bin/papernest" >>"$logs/papernest.log" 2>&1
            if wait_for 3 no_popup; then
                ok "application-defined: a click elsewhere leaves the popup open, the next launch closes it"
            else
                failed "application-defined: the next launch did not close the popup"
            fi
        else
            failed "application-defined: a click elsewhere closed the popup"
        fi
    else
        failed "application-defined: no popup"
    fi
    "$build/bin/papernest-cli" set pop-up-behaviour 1 >/dev/null
    "$build/bin/papernest" >>"$logs/papernest.log" 2>&1 && wait_for 3 popup && "$build/bin/papernest" && wait_for 3 no_popup
    "$build/bin/papernest" >>"$logs/papernest.log" 2>&1
    if wait_for 3 popup; then
        # A click on the desktop takes the focus from the application: it is no longer in use.
        outside_click
        if wait_for 3 no_popup; then
            ok "semi-transient: the popup closes once the application loses the focus"
        else
            failed "semi-transient: the application lost the focus, the popup stayed open"
        fi
    else
        failed "semi-transient: no popup"
    fi
    "$build/bin/papernest-cli" set pop-up-behaviour 0 >/dev/null
    if popup >/dev/null; then "$build/bin/papernest"; wait_for 3 no_popup; fi

    # 9. Drag a row out of the popup into a Wayland folder window: the file lands there.
    mkdir -p "$HOME/Dropped"
    "$tmp/tool/pn-wl-drop-target" "$HOME/Dropped" >"$logs/drop-target.log" 2>&1 &
    pids+=($!)
    target() { $session windows pn-wl-drop-target | grep -q .; }
    if wait_for 5 target; then
        sleep 0.5
        "$build/bin/papernest" >>"$logs/papernest.log" 2>&1
        if wait_for 3 popup; then
            read -r px py _ <<<"$(popup)"
            first=$("$build/bin/papernest-cli" list | head -1)
            pointer move $((px + 180)) $((py + 100)) wait 200 drag $((width / 4)) $((height / 2)) wait 500
            if wait_for 5 test -f "$HOME/Dropped/$first"; then
                ok "drag-out: \"$first\" dragged from the popup lands in the folder window"
            else
                failed "drag-out: nothing landed in the folder window ($(tr '\n' ' ' <"$logs/drop-target.log"))"
            fi
        else
            failed "drag-out: could not open the popup"
        fi
        swaymsg '[app_id="pn-wl-drop-target"] kill' >/dev/null
    else
        failed "drag-out: the folder window did not open"
    fi
    if popup >/dev/null; then "$build/bin/papernest"; wait_for 3 no_popup; fi

    # 10. The widget opens, and its rows have their type icons.
    "$build/bin/papernest-today" >"$logs/papernest-today.log" 2>&1 &
    pids+=($!)
    widget() { $session windows com.tamberlin.papernest.todayextension | grep -q .; }
    if wait_for 5 widget; then
        sleep 0.8
        read -r wx wy ww wh _ <<<"$($session windows com.tamberlin.papernest.todayextension | head -1)"
        shot widget
        grim -t ppm "$tmp/conf/widget.ppm"
        coloured=$($session coloured "$tmp/conf/widget.ppm" $((wx + 5)) "$wy" 60 "$wh")
        if [ "$coloured" -gt 50 ]; then
            ok "widget: the window opens at $wx,$wy with its rows' type icons"
        else
            failed "widget: the window opens, but its rows have no type icons"
        fi
    else
        failed "widget: no window"
    fi

    stop_all
    trap - EXIT
    exit $((failures > 0))
fi

# --- Set-up, as root ---------------------------------------------------------------------------
name=check-wayland
session_check_root
session_check_install sway waybar grim wtype qt6-wayland libwayland-dev libwayland-bin pkg-config gcc g++ qt6-base-dev \
    python3 dbus
session_check_build "$root" "$build" papernest papernest-cli papernest-today papernest-helper pn_resources
session_check_folder pn-wayland
mkdir -p "$tmp/tool"

# The virtual pointer: a small client of sway's zwlr_virtual_pointer_manager_v1.
protocol=$here/wayland/wlr-virtual-pointer-unstable-v1.xml
wayland-scanner client-header "$protocol" "$tmp/tool/wlr-virtual-pointer-unstable-v1-client-protocol.h" &&
    wayland-scanner private-code "$protocol" "$tmp/tool/wlr-virtual-pointer-protocol.c" &&
    cc -O1 -Wall -I"$tmp/tool" -o "$tmp/tool/pn-wlpointer" "$here/wayland/virtual-pointer.c" \
        "$tmp/tool/wlr-virtual-pointer-protocol.c" $(pkg-config --cflags --libs wayland-client) || {
    echo "check-wayland: cannot build the virtual pointer" >&2
    exit 2
}
# A folder window that takes drops as a file manager does (text/uri-list), native on Wayland.
g++ -std=c++17 -fPIC -O1 -o "$tmp/tool/pn-wl-drop-target" "$here/wayland/drop-target.cpp" \
    $(pkg-config --cflags --libs Qt6Widgets) || {
    echo "check-wayland: cannot build the drop target" >&2
    exit 2
}
cp "$here/wayland/session.py" "$tmp/session.py"
session_check_run "$here/check-wayland.sh" "$build" "$out"
