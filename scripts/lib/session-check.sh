# What the desktop-session checks (check-wayland.sh, check-gnome.sh) share: sourced, not run.
#
# The session side: the check's lines on descriptor 3 (the terminal), `failures` counted.
session_check_lines() {
    failures=0
    { true >&3; } 2>/dev/null || exec 3>&1
}
ok() { echo "ok      $*" >&3; }
failed() { echo "FAILED  $*" >&3; failures=$((failures + 1)); }
# wait_for SECONDS COMMAND...: until the command succeeds.
wait_for() {
    local tries=$(($1 * 10))
    shift
    while [ "$tries" -gt 0 ]; do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

# The root side. Each function exits the check with status 2 and a line naming it when a step
# fails. The caller sets `name` (for the messages) and `check_user` (the ordinary user the session
# runs as) before calling them.

# session_check_root: refuses to go on unless run as root (the user must be created).
session_check_root() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "$name: run as root: it creates the user the session runs as" >&2
        exit 2
    fi
}

# session_check_install PACKAGE...: installs those of Debian's packages that are missing.
session_check_install() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}" >/dev/null || {
            echo "$name: cannot install ${missing[*]}" >&2
            exit 2
        }
    fi
}

# session_check_build SOURCE BUILD TARGET...: configures BUILD when new, builds the targets.
session_check_build() {
    local source=$1 build=$2
    shift 2
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null || exit 2
    fi
    cmake --build "$build" -j"$(nproc)" --target "$@" >/dev/null || {
        echo "$name: the build failed" >&2
        exit 2
    }
}

# session_check_folder PREFIX: creates the check user when missing and a temporary folder
# /tmp/PREFIX.XXXXXX in `tmp` (with run/ private to the user, home/, conf/, shots/, logs/), and
# sets the clean-up: everything of the check user's still running is stopped (it was started by
# this run) and the folder removed, after checking it is the one made here.
session_check_folder() {
    session_prefix=$1
    id "$check_user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$check_user" || exit 2
    tmp=$(mktemp -d "/tmp/$session_prefix.XXXXXX")
    case "$tmp" in
    /tmp/"$session_prefix".?*) ;;
    *)
        echo "$name: no temporary folder" >&2
        exit 2
        ;;
    esac
    trap session_check_cleanup EXIT
    chmod 755 "$tmp"
    mkdir -p "$tmp/run" "$tmp/home" "$tmp/conf" "$tmp/shots" "$tmp/logs"
    chmod 700 "$tmp/run"
}

session_check_cleanup() {
    local pid
    for pid in $(pgrep -u "$check_user"); do kill "$pid" 2>/dev/null; done
    sleep 0.5
    for pid in $(pgrep -u "$check_user"); do kill -9 "$pid" 2>/dev/null; done
    if [ -n "${tmp:-}" ] && [ -n "${session_prefix:-}" ] && [ "${tmp#/tmp/"$session_prefix".}" != "$tmp" ] && [ -d "$tmp" ]; then
        rm -rf -- "$tmp"
    fi
}

# session_check_run SCRIPT BUILD OUT: hands the folder to the check user and runs SCRIPT's
# session part as that user on a bus of its own (the check's lines on the terminal, the session's
# chatter in logs/session.log), then keeps the pictures and logs in OUT. Exits with its status.
session_check_run() {
    local script=$1 build=$2 out=$3 status
    chown -R "$check_user" "$tmp/run" "$tmp/home" "$tmp/conf" "$tmp/shots" "$tmp/logs"
    runuser -u "$check_user" -- env -i PATH=/usr/bin:/bin TERM="${TERM:-dumb}" \
        dbus-run-session -- bash "$script" --session "$tmp" "$build" 3>&1 >"$tmp/logs/session.log" 2>&1
    status=$?
    mkdir -p "$out"
    cp "$tmp"/shots/*.png "$tmp"/logs/*.log "$out/" 2>/dev/null
    echo "pictures and logs: $out"
    exit $status
}
