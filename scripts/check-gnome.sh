#!/bin/bash
# make check-gnome: the tray application on Debian's default desktop, GNOME Shell on Wayland,
# headless, with the AppIndicator extension as the tray host.
#
# Run as root: it installs what is missing, builds, and runs the Shell and our programs as an
# ordinary user it creates, with a home, XDG_RUNTIME_DIR, session bus and system-type bus of their
# own (without a system bus the Shell dies in its login manager). Screenshots and Eval need the
# Shell's unsafe mode: a tiny user extension turns it on. Clicks go through Eval with a Clutter
# virtual pointer. One line per check, "ok ..." or "FAILED ...: why"; pictures and logs in
# build/check-gnome/. Stops what it started.
set -u

here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/session-check.sh"
root=$(dirname "$here")
build=${PN_BUILD:-$root/build}
out=${PN_CHECK_OUT:-$build/check-gnome}
check_user=papernest-check
appindicator=ubuntu-appindicators@ubuntu.com
unsafe=pn-unsafe-mode@papernest

# --- The session, as the check user (inside its own dbus-run-session) ---------------------------
if [ "${1:-}" = "--session" ]; then
    tmp=$2
    build=$3
    shots=$tmp/shots
    logs=$tmp/logs
    session_check_lines
    pids=()
    # shell_eval JS: the Shell's answer, without GVariant's wrapping.
    shell_eval() {
        gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
            --method org.gnome.Shell.Eval "$1" 2>/dev/null |
            python3 -c 'import ast,json,re,sys
m = re.match(r"\((true|false), (.*)\)$", sys.stdin.read().strip(), re.S)
if m:
    text = ast.literal_eval(m.group(2))
    if m.group(1) != "true":
        print("ERROR " + text)
    elif text:
        value = json.loads(text)
        print(value if isinstance(value, str) else json.dumps(value))'
    }
    shot() {
        gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
            --method org.gnome.Shell.Screenshot.Screenshot false false "$shots/$1.png" >/dev/null 2>&1
    }
    click() {
        shell_eval "const Clutter = imports.gi.Clutter; const GLib = imports.gi.GLib;
            if (!global._pnPointer) global._pnPointer = Clutter.get_default_backend().get_default_seat()
                .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
            const d = global._pnPointer;
            d.notify_absolute_motion(GLib.get_monotonic_time(), $1, $2);
            d.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
            d.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED); 'ok'" >/dev/null
    }
    # One line per window of ours: X Y WIDTH HEIGHT TYPE SKIP_TASKBAR APP TITLE (TYPE 0 normal,
    # 7 utility; SKIP_TASKBAR true keeps it out of the dash and the overview).
    windows() {
        shell_eval 'global.get_window_actors().map(a => a.meta_window).filter(w =>
            w.get_wm_class() !== "Gnome-shell").map(w => { const r = w.get_frame_rect();
            const app = imports.gi.Shell.WindowTracker.get_default().get_window_app(w);
            return [r.x, r.y, r.width, r.height, w.get_window_type(), w.is_skip_taskbar(),
                    (app ? app.get_name() : "-").replace(/ /g, "_"), w.title].join(" "); }).join("|")' | tr '|' '\n'
    }
    popup() { windows | grep -E '^[0-9-]+ [0-9-]+ 364 425 '; }
    no_popup() { ! popup; }

    export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
    export LANG=C.UTF-8 XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
    mkdir -p "$shots" "$logs" "$HOME/Desktop" "$XDG_DATA_HOME/applications"
    # Services the bus starts (dconf, portals) must see the same home.
    dbus-update-activation-environment HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME LANG
    # Before the Shell starts: it reads the applications folder once.
    # GLib skips an entry whose program it cannot find: here it is the build's.
    sed "s|^Exec=papernest|Exec=$build/bin/papernest|" "$root/packaging/com.tamberlin.papernest.desktop" \
        >"$XDG_DATA_HOME/applications/com.tamberlin.papernest.desktop"
    extension=$XDG_DATA_HOME/gnome-shell/extensions/$unsafe
    mkdir -p "$extension"
    cat >"$extension/metadata.json" <<EOF
{ "uuid": "$unsafe", "name": "Unsafe mode for checks", "description": "Lets a check take screenshots and Eval.",
  "shell-version": ["43", "44"] }
EOF
    cat >"$extension/extension.js" <<'EOF'
function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
EOF
    cat >"$tmp/conf/system.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$tmp/run/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/><allow user="*"/></policy>
</busconfig>
EOF
    dbus-daemon --config-file="$tmp/conf/system.conf" --nofork --nopidfile >"$logs/system-bus.log" 2>&1 &
    system_pid=$!
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$tmp/run/system_bus_socket
    wait_for 5 test -S "$tmp/run/system_bus_socket"
    stop_all() {
        for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
        for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
        [ -n "${system_pid:-}" ] && kill "$system_pid" 2>/dev/null
    }
    trap stop_all EXIT

    gsettings set org.gnome.shell disable-user-extensions false
    gsettings set org.gnome.shell enabled-extensions "['$appindicator', '$unsafe']"
    rm -f "$XDG_RUNTIME_DIR/gnome-shell-disable-extensions"
    gnome-shell --headless --wayland --virtual-monitor 1280x800 >"$logs/gnome-shell.log" 2>&1 &
    pids+=($!)
    unsafe_on() { [ "$(shell_eval 'global.context.unsafe_mode')" = true ]; }
    watcher() {
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q 'boolean true'
    }
    if ! wait_for 30 unsafe_on || ! wait_for 10 watcher; then
        {
            gsettings get org.gnome.shell enabled-extensions
            gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
                --method org.gnome.Shell.Eval 'global.context.unsafe_mode'
            ls -la "$XDG_RUNTIME_DIR" "$extension"
        } >"$logs/start.log" 2>&1
        failed "GNOME Shell: did not start with its extensions (see gnome-shell.log, start.log)"
        exit 1
    fi
    export WAYLAND_DISPLAY=wayland-0
    DISPLAY=$(shell_eval 'imports.gi.GLib.getenv("DISPLAY")')
    export DISPLAY
    XAUTHORITY=$(ls -t "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
    export XAUTHORITY
    shell_eval 'imports.ui.main.overview.hide()' >/dev/null
    ok "GNOME Shell $(gnome-shell --version | awk '{print $3}') headless, with the AppIndicator extension"

    "$build/bin/papernest-cli" set enableDoubleClick true >/dev/null
    "$build/bin/papernest" >"$logs/papernest.log" 2>&1 &
    app=$!
    pids+=($app)

    # The item in the top bar.
    key="appindicator-org.kde.StatusNotifierItem-$app-1"
    indicator() { shell_eval "JSON.stringify(imports.ui.main.panel.statusArea['$key'] ? 1 : 0)" | grep -q 1; }
    icon_x=
    if wait_for 10 indicator; then
        read -r icon_x icon_y <<<"$(shell_eval "const a = imports.ui.main.panel.statusArea['$key'];
            const [x, y] = a.get_transformed_position(); const [w, h] = a.get_transformed_size();
            [Math.round(x + w / 2), Math.round(y + h / 2)].join(' ')")"
        ok "item: registered, its icon in the top bar at $icon_x,$icon_y"
    else
        failed "item: no icon in the top bar"
    fi

    # The first start's welcome window, then out of the way.
    welcome() { windows | grep -q ' Papernest$'; }
    if wait_for 5 welcome; then
        sleep 0.5
        shot welcome
        shell_eval 'global.get_window_actors().forEach(a => { if (a.meta_window.title === "Papernest")
            a.meta_window.delete(global.get_current_time()); })' >/dev/null
    fi

    # One click: the menu; its first item: the popup, top right under the bar, out of the dash.
    if [ -n "$icon_x" ]; then
        click "$icon_x" "$icon_y"
        menu_open() { shell_eval "imports.ui.main.panel.statusArea['$key'].menu.isOpen" | grep -q true; }
        if wait_for 3 menu_open; then
            sleep 0.5
            shot menu
            read -r item_x item_y <<<"$(shell_eval "const i = imports.ui.main.panel.statusArea['$key'].menu._getMenuItems()[0];
                const [x, y] = i.get_transformed_position(); const [w, h] = i.get_transformed_size();
                [Math.round(x + w / 2), Math.round(y + h / 2)].join(' ')")"
            click "$item_x" "$item_y"
            if wait_for 5 popup; then
                read -r px py pw ph type skip name _ <<<"$(popup)"
                ok "one click: the menu; \"Open Papernest\": the popup"
                if [ "$((px + pw))" -ge 1268 ] && [ "$py" -ge 26 ] && [ "$py" -le 48 ]; then
                    ok "popup: at $px,$py, top right under the bar"
                else
                    failed "popup: at $px,$py, not top right under the bar"
                fi
                if [ "$skip" = true ]; then
                    ok "popup: left out of the dash and the overview (window type $type)"
                else
                    failed "popup: an ordinary window (type $type) that the dash and the overview show"
                fi
                sleep 0.3
                shot popup
            else
                failed "one click: the menu opened, but its first item opened no popup"
            fi
        else
            failed "one click: no menu"
        fi
    fi
    name=$(shell_eval 'const a = imports.gi.Shell.AppSystem.get_default().lookup_app("com.tamberlin.papernest.desktop");
        a ? a.get_name() : "-"')
    if [ "$name" = Papernest ]; then
        ok "application id: matches the installed entry, the Shell calls it \"$name\""
    else
        failed "application id: the Shell finds no entry for com.tamberlin.papernest ($name)"
    fi

    # A click on the empty desktop.
    if popup >/dev/null; then
        click 300 500
        if wait_for 3 no_popup; then
            ok "click on the empty desktop: the popup closes"
        else
            failed "click on the empty desktop: the popup stays open (the focus does not move)"
            "$build/bin/papernest" >>"$logs/papernest.log" 2>&1
        fi
    fi

    # The second launch toggles; the overview closes the popup.
    wait_for 3 no_popup
    "$build/bin/papernest" >>"$logs/papernest.log" 2>&1
    if wait_for 3 popup; then
        "$build/bin/papernest" >>"$logs/papernest.log" 2>&1
        if wait_for 3 no_popup; then
            ok "second launch: opens the popup, the next one closes it"
        else
            failed "second launch: the next launch did not close the popup"
        fi
    else
        failed "second launch: no popup"
    fi
    "$build/bin/papernest" >>"$logs/papernest.log" 2>&1
    if wait_for 3 popup; then
        shell_eval 'imports.ui.main.overview.show()' >/dev/null
        if wait_for 3 no_popup; then
            ok "overview: opening it closes the popup"
        else
            failed "overview: the popup stays open over it"
        fi
        shell_eval 'imports.ui.main.overview.hide()' >/dev/null
    fi

    # Inside the popup clicks still work: a double-click, the save dialog, Return writes the file.
    dialog() { windows | grep -q ' Save New File As$'; }
    wait_for 3 no_popup
    "$build/bin/papernest" >>"$logs/papernest.log" 2>&1
    if wait_for 3 popup; then
        read -r px py _ <<<"$(popup)"
        first=$("$build/bin/papernest-cli" list | head -1)
        click $((px + 180)) $((py + 100))
        click $((px + 180)) $((py + 100))
        if wait_for 5 dialog; then
            sleep 0.5
            shot save-dialog
            # Return in the dialog's name field: Save, in the desktop's dialog (the portal's)
            # as in Qt's own.
            shell_eval "const Clutter = imports.gi.Clutter; const GLib = imports.gi.GLib;
                const dialog = global.get_window_actors().map(a => a.meta_window)
                    .find(w => (w.title || '').endsWith('Save New File As'));
                if (dialog) dialog.activate(global.get_current_time());
                if (!global._pnKeyboard) global._pnKeyboard = Clutter.get_default_backend().get_default_seat()
                    .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
                const k = global._pnKeyboard;
                k.notify_keyval(GLib.get_monotonic_time(), Clutter.KEY_Return, Clutter.KeyState.PRESSED);
                k.notify_keyval(GLib.get_monotonic_time(), Clutter.KEY_Return, Clutter.KeyState.RELEASED); 'ok'" >/dev/null
            expected="$HOME/Desktop/NewFile.$(echo "$first" | cut -d. -f2)"
            # Where Return did not do it: the desktop's dialog has its Save button in the header
            # bar at the top right, Qt's at the lower right.
            read -r dx dy dw dh _ <<<"$(windows | grep ' Save New File As$' | head -1)"
            if [ -n "${dw:-}" ] && ! wait_for 2 test -f "$expected"; then
                click $((dx + dw - 48)) $((dy + 23))
                wait_for 2 test -f "$expected" || click $((dx + dw - 51)) $((dy + dh - 54))
            fi
            if wait_for 5 test -f "$expected"; then
                ok "double-click on \"$first\": the desktop's save dialog, and Save writes $(basename "$expected")"
            else
                failed "double-click on \"$first\": the dialog came, but $expected was not written"
            fi
        else
            failed "double-click: no save dialog"
        fi
    else
        failed "double-click: could not open the popup"
    fi

    # Without the extension: no tray at all. A first start says how to reach the popup (the log,
    # the welcome window), and a second launch opens it.
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
    gsettings set org.gnome.shell enabled-extensions "['$unsafe']"
    no_watcher() { ! watcher; }
    if wait_for 10 no_watcher; then
        "$build/bin/papernest-cli" set firstBootPapernest false >/dev/null
        "$build/bin/papernest" >"$logs/papernest-no-tray.log" 2>&1 &
        app=$!
        pids+=($app)
        said() { grep -q 'no tray on this desktop shows the icon' "$logs/papernest-no-tray.log"; }
        if wait_for 8 said && [ "$(grep -c 'no tray on this desktop' "$logs/papernest-no-tray.log")" -eq 1 ]; then
            sleep 0.5
            shot welcome-no-tray
            ok "no extension: start-up says once how to reach the popup (log and welcome window)"
        else
            failed "no extension: start-up said nothing about the missing tray"
        fi
        shell_eval 'global.get_window_actors().forEach(a => { if (a.meta_window.title === "Papernest")
            a.meta_window.delete(global.get_current_time()); })' >/dev/null
        sleep 0.5
        "$build/bin/papernest" >>"$logs/papernest-no-tray.log" 2>&1
        if wait_for 3 popup; then
            ok "no extension: launching Papernest again opens the popup"
        else
            failed "no extension: launching Papernest again opened no popup"
        fi
    else
        failed "no extension: the tray did not go away when the extension was turned off"
    fi

    stop_all
    trap - EXIT
    exit $((failures > 0))
fi

# --- Set-up, as root ---------------------------------------------------------------------------
name=check-gnome
session_check_root
session_check_install gnome-shell gnome-shell-extension-appindicator xwayland qt6-wayland python3 dbus libglib2.0-bin
session_check_build "$root" "$build" papernest papernest-cli papernest-helper pn_resources
session_check_folder pn-gnome
session_check_run "$here/check-gnome.sh" "$build" "$out"
