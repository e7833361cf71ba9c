#!/usr/bin/env bash
# Drives Debian's four file managers (Nautilus, Dolphin, Nemo, Thunar) as a user would and checks
# Papernest's menu items in each: the build tree's programs and entries installed into a
# temporary prefix, each file manager under its own Xvfb with openbox, a private session bus
# (which D-Bus-activates the build's papernest-extension) and a throwaway user the script makes.
# For each file manager it opens a folder, right-clicks the background, checks "Papernest..." is
# in the menu, chooses it, accepts the save dialog and checks the file; selects two files,
# chooses "Add as Template" and checks `papernest-cli templates`, first with the tray
# application not running, then running; checks that neither item is offered for a file and a
# folder selected together, nor in trash:///. Menus are read from the accessibility tree, or
# from the screen (tesseract) where a toolkit does not publish them there. One line per file
# manager and step: "ok" or "FAILED <reason>".
#   scripts/check-file-managers.sh [nautilus|dolphin|nemo|thunar...]     (default: all four)
# Needs root (packages, the user, a mount namespace for the Nautilus module) and Debian's
# package archive. Screenshots stay in $PN_FM_SHOTS (default build/file-manager-check/), the
# programs' logs beside them; everything else goes with the temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

if [[ $(id -u) -ne 0 ]]; then
  exec sudo --preserve-env=PN_FM_SHOTS "$0" "$@"
fi

managers=("$@")
((${#managers[@]})) || managers=(nautilus dolphin nemo thunar)
for manager in "${managers[@]}"; do
  case $manager in nautilus | dolphin | nemo | thunar) ;; *)
    echo "check-file-managers: unknown file manager '$manager'" >&2
    exit 2
    ;;
  esac
done

packages=(nautilus dolphin nemo thunar openbox xvfb xdotool x11-utils imagemagick tesseract-ocr
  tesseract-ocr-eng python3-pyatspi at-spi2-core libatk-adaptor gvfs gvfs-daemons dbus dbus-user-session
  util-linux)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "check-file-managers: installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

if [[ ! -x build/bin/papernest-cli || ! -x build/bin/papernest-extension ]]; then
  echo "check-file-managers: building (build/)"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build build -j"$(nproc)" >/dev/null
fi

# The accessibility side: menus open in the file manager, their items, choosing one.
write_driver() {
  cat >"$1" <<'PYTHON'
#!/usr/bin/python3
# drive.py items TIMEOUT | has NAME TIMEOUT | activate NAME TIMEOUT
# The menu items now showing in any application (role menu item, their names one a line), or
# one of them chosen: through its action when it has one, else a click on its middle.
import os
import subprocess
import sys
import time

import pyatspi

ROLES = {pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM, pyatspi.ROLE_MENU}


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def lenient(app):
    # GTK 4 reports no "showing" below the window, and takes hidden popovers out of the tree.
    try:
        return app.toolkitName == "GTK" and str(app.toolkitVersion).startswith("4")
    except Exception:
        return False


def walk(node, depth, found, budget, all_shown=False):
    if depth > 40 or budget[0] <= 0:
        return
    try:
        count = node.childCount
    except Exception:
        return
    if count > 300:  # a folder view's cells: no menu in there
        return
    for index in range(count):
        budget[0] -= 1
        try:
            child = node.getChildAtIndex(index)
            role = child.getRole()
        except Exception:
            continue
        if child is None:
            continue
        if role == pyatspi.ROLE_MENU_BAR:  # the window's own menus: not what was opened
            continue
        if all_shown or showing(child):
            if role in ROLES:
                found.append(child)
            walk(child, depth + 1, found, budget, all_shown)


def items():
    found = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None:
            walk(app, 0, found, [40000], lenient(app))
    return found


def name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def poll(test, timeout):
    deadline = time.time() + timeout
    while True:
        result = test()
        if result or time.time() > deadline:
            return result
        time.sleep(0.5)


def activate(node):
    try:
        action = node.queryAction()
        count = action.nActions
    except Exception:
        count = 0
    if count:
        names = [action.getName(index) for index in range(count)]
        index = next((i for i, n in enumerate(names) if n.lower() in ("click", "press", "activate", "trigger")), 0)
        try:
            action.doAction(index)
        except Exception as error:  # a menu that runs its command before answering times out
            return "action %s (%s)" % (names[index], error)
        return "action " + names[index]
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
    if extents.width <= 0 or x < 0 or y < 0:
        return "no action and no place on the screen"
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.3", "click", "1"], check=True)
    return "click at %d,%d" % (x, y)


def dump(node, depth, budget):
    try:
        count = node.childCount
        print("%s%s '%s' %s children=%d" % ("  " * depth, node.getRoleName(), name(node),
              "showing" if showing(node) else "-", count))
    except Exception as error:
        print("%s<%s>" % ("  " * depth, error))
        return
    if depth > 30 or count > 300 or budget[0] <= 0:
        return
    for index in range(count):
        budget[0] -= 1
        try:
            dump(node.getChildAtIndex(index), depth + 1, budget)
        except Exception:
            pass


# Where the accessibility tree shows no menu (Qt 5 under Xvfb publishes its popups late or not
# at all), the screen is read instead: a screenshot, enlarged for tesseract, its words by line.
def screen_lines():
    shot = "/tmp/pn-fm-ocr-%d.png" % os.getpid()
    try:
        subprocess.run(["import", "-window", "root", "-colorspace", "Gray", "-resize", "300%", shot],
                       check=True, capture_output=True)
        tsv = subprocess.run(["tesseract", shot, "-", "tsv"], check=True, capture_output=True, text=True).stdout
    except Exception:
        return []
    finally:
        if os.path.exists(shot):
            os.remove(shot)
    lines = {}
    for row in tsv.splitlines()[1:]:
        cells = row.split("\t")
        if len(cells) < 12 or not cells[11].strip():
            continue
        key = tuple(cells[1:5])
        word = "".join(ch for ch in cells[11].lower() if ch.isalnum())
        if word:
            lines.setdefault(key, []).append((word, int(cells[6]) // 3, int(cells[7]) // 3,
                                              int(cells[8]) // 3, int(cells[9]) // 3))
    return list(lines.values())


def on_screen(wanted):
    words = ["".join(ch for ch in part.lower() if ch.isalnum()) for part in wanted.split()]
    words = [word for word in words if word]
    for line in screen_lines():
        texts = [word[0] for word in line]
        for start in range(len(texts) - len(words) + 1):
            if texts[start:start + len(words)] == words:
                _, x, y, w, h = line[start]
                return x + w // 2, y + h // 2
    return None


def main():
    verb = sys.argv[1]
    if verb == "dump":  # the whole tree, for a log
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None:
                dump(app, 0, [20000])
        return 0
    if verb == "items":
        shown = poll(items, float(sys.argv[2]))
        for node in shown:
            print(name(node))
        if shown:
            return 0
        # Every menu of the four has "Properties": the menu is open when it is on the screen.
        lines = [" ".join(word[0] for word in line) for line in screen_lines()]
        if on_screen("Properties"):
            print("(read from the screen)")
            for line in lines:
                print(line)
            return 0
        return 1
    wanted = sys.argv[2]
    timeout = float(sys.argv[3])
    matching = lambda: [node for node in items() if name(node) == wanted]
    shown = poll(matching, timeout)
    if shown:
        if verb == "activate":
            print(activate(shown[0]))
        return 0
    if items():  # the tree shows the menu, without the item
        return 1
    place = on_screen(wanted)
    if place is None:
        return 1
    if verb == "activate":
        subprocess.run(["xdotool", "mousemove", str(place[0]), str(place[1]), "sleep", "0.3", "click", "1"],
                       check=True)
        print("click at %d,%d (read from the screen)" % place)
    return 0


sys.exit(main())
PYTHON
}

# One file manager's session, run as the throwaway user on a private bus: appends
# "manager<TAB>step<TAB>ok|FAILED reason" lines to $PN_RESULTS.
write_session() {
  cat >"$1" <<'SESSION'
#!/bin/bash
set -u
m=$PN_MANAGER
shots=$PN_SHOTS
scratch=$XDG_RUNTIME_DIR
drive=$PN_WORK/drive.py
say() { printf '%s\t%s\t%s\n' "$m" "$1" "$2" >>"$PN_RESULTS"; echo "== $1: $2"; }
log() { echo "-- $*"; }
pids=()
finish() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; }
trap finish EXIT

Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
xdpyinfo >/dev/null 2>&1 || { say start "FAILED Xvfb did not start"; exit 1; }
openbox >/dev/null 2>&1 &
pids+=($!)
export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 CANBERRA_DRIVER=null GTK_USE_PORTAL=0
export XDG_CURRENT_DESKTOP=$([[ $m == dolphin ]] && echo KDE || echo X-Generic)
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1
gsettings set org.gnome.desktop.interface toolkit-accessibility true 2>/dev/null

mkdir -p "$HOME/fmcheck-new" "$HOME/fmcheck-pick" "$HOME/fmcheck-mixed/inner"
echo alpha >"$HOME/fmcheck-pick/alpha.txt"
echo beta >"$HOME/fmcheck-pick/beta.md"
echo gamma >"$HOME/fmcheck-mixed/gamma.txt"
echo gone >"$HOME/trashed.txt"
gio trash "$HOME/trashed.txt" || log "gio trash failed"
# No editor or second window after a file is made: only the file is checked.
papernest-cli templates >/dev/null
papernest-cli set openFileWhenCreated false
papernest-cli set reavealInFinder false
if [[ $m == thunar ]]; then
  # As a user would with a running Thunar: the actions come in through a restart.
  thunar --daemon >/dev/null 2>&1 &
  sleep 2
  papernest-cli integrate install --restart-thunar thunar || log "integrate install thunar failed"
fi
papernest-cli integrate status

open_folder() { # location, window title pattern
  case $m in
    nautilus) nautilus --new-window "$1" >/dev/null 2>&1 & ;;
    dolphin) dolphin --new-window "$1" >/dev/null 2>&1 & ;;
    nemo) nemo "$1" >/dev/null 2>&1 & ;;
    thunar) thunar "$1" >/dev/null 2>&1 & ;;
  esac
  pids+=($!)
  window=$(timeout 60 xdotool search --sync --onlyvisible --name "$2" 2>/dev/null | head -n 1)
  [[ -n "$window" ]] || return 1
  xdotool windowsize "$window" 1000 680 windowmove "$window" 40 40 windowactivate --sync "$window" 2>/dev/null
  sleep 2
}
close_folder() { xdotool key --clearmodifiers Escape; sleep 0.3; xdotool windowactivate --sync "$window" key ctrl+w 2>/dev/null; sleep 1; }
shot() { import -window root "$shots/$m-$1.png" 2>/dev/null || log "no screenshot $1"; }
# A menu that did not open (a click or key that came before the view was ready) is tried again.
background_menu() {
  for _ in 1 2 3; do
    xdotool windowactivate --sync "$window" mousemove --window "$window" 760 520 sleep 0.3 click 3 2>/dev/null
    sleep 1.5
    "$drive" items 3 >/dev/null && return
    xdotool key --clearmodifiers Escape
    sleep 1
  done
}
selection_menu() {
  for _ in 1 2 3; do
    xdotool windowactivate --sync "$window" mousemove --window "$window" 760 520 sleep 0.3 click 1 sleep 0.8 \
      key ctrl+a sleep 0.8 key Menu 2>/dev/null
    sleep 1.5
    "$drive" items 3 >/dev/null && return
    xdotool key --clearmodifiers Escape
    sleep 1
  done
}
menu_items() {
  "$drive" items 10 >"$scratch/items" 2>/dev/null
  local status=$?
  log "menu: $(paste -sd '|' "$scratch/items")"
  ((status == 0)) || { log "accessibility tree:"; "$drive" dump 2>&1 | head -n 400; }
  return $status
}
lacks() { ! "$drive" has "$1" 0; }

# 1. "Papernest..." on a folder's background, the save dialog, the file.
if open_folder "$HOME/fmcheck-new" fmcheck-new; then
  background_menu
  shot background
  menu_items
  if "$drive" has "Papernest..." 5; then
    say "background menu" ok
    log "$("$drive" activate "Papernest..." 5)"
    dialog=$(timeout 30 xdotool search --sync --onlyvisible --name 'Save new file as' 2>/dev/null | head -n 1)
    if [[ -n "$dialog" ]]; then
      sleep 1
      shot dialog
      xdotool windowactivate --sync "$dialog" sleep 0.5 key Return
      for _ in $(seq 40); do compgen -G "$HOME/fmcheck-new/NewFile.*" >/dev/null && break; sleep 0.5; done
      made=$(compgen -G "$HOME/fmcheck-new/NewFile.*" | head -n 1)
      say "save dialog" ok
      [[ -n "$made" ]] && say "file created" "ok ${made##*/}" || say "file created" "FAILED nothing in fmcheck-new after OK"
    else
      say "save dialog" "FAILED no window 'Save new file as...' within 30 s"
      say "file created" "FAILED no dialog"
    fi
  else
    say "background menu" "FAILED no 'Papernest...' among: $(paste -sd '|' "$scratch/items")"
  fi
  close_folder
else
  say "open folder" "FAILED no window for fmcheck-new"
fi

# 2. "Add as Template" on two selected files: first with the tray application not running (as
# after login without it), then with it running.
add_selection() { # step suffix, screenshot name
  if ! open_folder "$HOME/fmcheck-pick" fmcheck-pick; then
    say "open folder" "FAILED no window for fmcheck-pick"
    return
  fi
  selection_menu
  shot "$2"
  menu_items
  if "$drive" has "Add as Template" 5; then
    say "selection menu$1" ok
    log "$("$drive" activate "Add as Template" 5)"
    for _ in $(seq 40); do
      papernest-cli templates >"$scratch/templates" 2>&1
      grep -q '^alpha\.txt' "$scratch/templates" && grep -q '^beta\.md' "$scratch/templates" && break
      sleep 0.5
    done
    if grep -q '^alpha\.txt' "$scratch/templates" && grep -q '^beta\.md' "$scratch/templates"; then
      say "added as templates$1" ok
    else
      local app="the tray application was running"
      pgrep -u "$(id -u)" -x papernest >/dev/null || app="the tray application was not running and nothing started it"
      say "added as templates$1" "FAILED alpha.txt and beta.md not in papernest-cli templates after 20 s ($app)"
    fi
  else
    say "selection menu$1" "FAILED no 'Add as Template' among: $(paste -sd '|' "$scratch/items")"
  fi
  close_folder
}
add_selection " (no app)" selection-no-app
if ! grep -q "added as templates (no app).ok" "$PN_RESULTS"; then
  papernest >"$scratch/papernest.log" 2>&1 &
  pids+=($!)
  sleep 4
  shot app
  # Whatever the application opened at its first start goes out of the way.
  for w in $(xdotool search --onlyvisible --pid "${pids[-1]}" 2>/dev/null); do xdotool windowminimize "$w"; done
  add_selection " (app running)" selection
fi

# 3. A file and a folder selected together: neither item.
if open_folder "$HOME/fmcheck-mixed" fmcheck-mixed; then
  selection_menu
  shot mixed
  if ! menu_items; then
    say "file+folder: no item" "FAILED no menu opened"
  elif lacks "Add as Template" && lacks "Papernest..."; then
    say "file+folder: no item" ok
  else
    say "file+folder: no item" "FAILED offered: $(grep -xE 'Add as Template|Papernest\.\.\.' "$scratch/items" | paste -sd '|')"
  fi
  close_folder
else
  say "open folder" "FAILED no window for fmcheck-mixed"
fi

# 4. trash:///, its background and a trashed file: neither item.
trash=trash:///
[[ $m == dolphin ]] && trash=trash:/
if open_folder "$trash" Trash; then
  background_menu
  shot trash-background
  if ! menu_items; then
    say "trash background: no item" "FAILED no menu opened"
  elif lacks "Papernest..."; then
    say "trash background: no item" ok
  else
    say "trash background: no item" "FAILED 'Papernest...' offered in the trash"
  fi
  xdotool key --clearmodifiers Escape
  sleep 0.5
  selection_menu
  shot trash-selection
  if ! menu_items; then
    say "trash selection: no item" "FAILED no menu opened"
  elif lacks "Add as Template"; then
    say "trash selection: no item" ok
  else
    say "trash selection: no item" "FAILED 'Add as Template' offered in the trash"
  fi
  close_folder
else
  say "open folder" "FAILED no window for $trash"
fi
SESSION
}

shots=${PN_FM_SHOTS:-$repo/build/file-manager-check}
mkdir -p "$shots"
shots=$(realpath "$shots")

# One run at a time: the runs share the throwaway user.
exec 9>/tmp/pn-fm-check.lock
flock -n 9 || { echo "check-file-managers: another run is going on" >&2; exit 2; }

user=pnfmcheck
work=$(mktemp -d /tmp/pn-fm-check.XXXXXX)
session_pids=()
displays=()
cleanup() {
  local pid display uid
  uid=$(id -u "$user" 2>/dev/null || echo none)
  for pid in "${session_pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  # What the sessions' buses started (gvfs, the accessibility bus, the extension) runs as the
  # throwaway user: end those processes by their ids.
  if id -u "$user" >/dev/null 2>&1; then
    for pid in $(ps -u "$user" -o pid= 2>/dev/null); do kill -TERM "$pid" 2>/dev/null || true; done
    sleep 1
    for pid in $(ps -u "$user" -o pid= 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    userdel "$user" 2>/dev/null || true
  fi
  # An X server killed with its session leaves its lock and socket behind.
  for display in "${displays[@]}"; do
    if [[ -e /tmp/.X$display-lock && $(stat -c %u "/tmp/.X$display-lock") == "$uid" ]]; then
      rm -f "/tmp/.X$display-lock" "/tmp/.X11-unix/X$display"
    fi
  done
  if [[ -n "$work" && "$work" == /tmp/pn-fm-check.* && -d "$work" ]]; then
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT

if id -u "$user" >/dev/null 2>&1; then
  # Left by a run that was killed: its processes and the account go first.
  for pid in $(ps -u "$user" -o pid= 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
  userdel "$user"
fi
useradd --no-create-home --home-dir "$work/home" --shell /bin/sh "$user"
chmod 0755 "$work"

# The build tree's programs, resources, activation file and entries, as a package would lay them.
prefix=$work/prefix
cmake --install build --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "check-file-managers: cmake --install failed"; exit 1; }
chmod -R a+rX "$prefix"
module=$(find "$prefix" -name libpapernest-nautilus.so | head -n 1)
nautilus_dir=$(pkg-config --variable=extensiondir libnautilus-extension-4 2>/dev/null ||
  ls -d /usr/lib/*/nautilus/extensions-4 | head -n 1)
# Nautilus loads modules from its own folder only: in each session's mount namespace a copy of
# that folder with ours added is laid over it; the machine's folder stays as it is.
mkdir -p "$work/nautilus-extensions"
cp -a "$nautilus_dir"/. "$work/nautilus-extensions"/ 2>/dev/null || true
[[ -n "$module" ]] && cp "$module" "$work/nautilus-extensions/"
chmod -R a+rX "$work/nautilus-extensions"

write_driver "$work/drive.py"
write_session "$work/session.sh"
chmod a+rx "$work/drive.py" "$work/session.sh"

echo "check-file-managers: build tree installed in $prefix; screenshots and logs in $shots"
failures=0
display=140
for manager in "${managers[@]}"; do
  display=$((display + 1))
  while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
  displays+=("$display")
  home=$work/home-$manager
  runtime=$work/run-$manager
  install -d -m 0700 -o "$user" -g "$user" "$home" "$runtime"
  results=$work/results-$manager
  install -m 0644 -o "$user" -g "$user" /dev/null "$results"
  install -d -m 0755 -o "$user" -g "$user" "$work/shots-$manager"
  # A session leader of its own, so that everything it starts can be ended as one group.
  setsid unshare --mount --propagation private sh -c '
    mount --bind "$1" "$2" || exit 1
    shift 2
    exec runuser -u "$0" -- "$@"' "$user" "$work/nautilus-extensions" "$nautilus_dir" \
    env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/sh LANG=C.UTF-8 \
    PATH="$prefix/bin:/usr/bin:/bin" \
    XDG_RUNTIME_DIR="$runtime" XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share" \
    XDG_CONFIG_DIRS=/etc/xdg DISPLAY=":$display" \
    PN_MANAGER="$manager" PN_WORK="$work" PN_SHOTS="$work/shots-$manager" PN_RESULTS="$results" \
    timeout --kill-after=10 420 dbus-run-session -- "$work/session.sh" \
    >"$shots/$manager-session.log" 2>&1 &
  session_pids+=($!)
  wait "${session_pids[-1]}" || echo "$manager	session	FAILED the session ended with status $? (see $shots/$manager-session.log)" >>"$results"
  cp "$work/shots-$manager"/*.png "$shots"/ 2>/dev/null || true
  while IFS=$'\t' read -r name step outcome; do
    printf '%-9s %-28s %s\n' "$name" "$step" "$outcome"
    [[ "$outcome" == ok* ]] || failures=$((failures + 1))
  done <"$results"
done

if ((failures)); then
  echo "check-file-managers: $failures step(s) FAILED; screenshots and logs in $shots"
  exit 1
fi
echo "check-file-managers: every step ok; screenshots and logs in $shots"
