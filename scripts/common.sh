# Shared by run.sh and test.sh: install what is missing, then configure and build; where run.sh keeps
# the data.
set -euo pipefail

LANZHOU_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

install_packages() {
    local wanted missing=()
    wanted=$(grep -v '^\s*#' "$LANZHOU_ROOT/scripts/packages.txt" | grep -v '^\s*$')
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build DIR TARGET [cmake options...]; TARGET "all" builds everything, tests included.
build() {
    local dir=$1 target=$2
    shift 2
    cmake -S "$LANZHOU_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" --target "$target" -j"$(nproc)"
}

# The folder where the installed program keeps a user's data: $XDG_DATA_HOME/lanzhou, usually
# ~/.local/share/lanzhou (an XDG_DATA_HOME that is no absolute path does not count).
user_data_dir() {
    local base=${XDG_DATA_HOME:-}
    [[ $base == /* ]] || base=$HOME/.local/share
    echo "$base/lanzhou"
}

# True when the lock file beside a data file names a running program.
data_file_in_use() {
    local pid
    pid=$(head -n 1 "$1.lock" 2>/dev/null) || return 1
    [[ $pid =~ ^[0-9]+$ ]] && [ -d "/proc/$pid" ]
}

# move_data_file FROM TO: the data file FROM (with what its write-ahead log still holds) becomes TO,
# once and whole, and FROM goes; a TO that exists is never replaced, and a file in use stays. Says
# what it did, or why not.
move_data_file() {
    local from=$1 to=$2 part
    [ -e "$from" ] || return 0
    if [ -e "$to" ]; then
        echo "Note: $from stays where it is: $to exists already, and the program uses that one." >&2
        return 0
    fi
    if data_file_in_use "$from"; then
        echo "Note: $from stays where it is for now: a program started from the build folder has it open." >&2
        return 0
    fi
    # SQLite folds the write-ahead log of a program that ended without closing into the file itself.
    if [ -e "$from-wal" ]; then
        sqlite3 "$from" 'PRAGMA wal_checkpoint(TRUNCATE);' >/dev/null 2>&1 || true
        if [ -e "$from-wal" ]; then
            echo "Note: $from stays where it is: its write-ahead log $from-wal cannot be folded into it." >&2
            return 0
        fi
    fi
    mkdir -p -m 0700 "$(dirname "$to")"
    # Copied beside its place and linked in: the new name holds the whole file or nothing, and a
    # file that appeared there meanwhile is not replaced.
    part=$(mktemp "$(dirname "$to")/.ClientData.Dat.XXXXXX")
    if ! cp -- "$from" "$part" || ! chmod 0600 "$part" || ! sync -- "$part" || ! ln -- "$part" "$to"; then
        rm -f -- "$part"
        echo "Note: $from stays where it is: it could not be copied to $to." >&2
        return 0
    fi
    rm -f -- "$part" "$from" "$from-shm" "$from.lock"
    echo "Moved the data file $from to $to, where it stays when the build folder is cleaned."
}

# use_user_data_dir BUILD_DIR: the program that run.sh starts keeps its data where the installed
# program does (LANZHOU_DATA_DIR when set), not in the build folder; a data file that an earlier
# run.sh left in BUILD_DIR moves there once. Says where the data is.
use_user_data_dir() {
    local build_dir=$1
    if [ -z "${LANZHOU_DATA_DIR:-}" ]; then
        LANZHOU_DATA_DIR=$(user_data_dir)
        move_data_file "$build_dir/ClientData.Dat" "$LANZHOU_DATA_DIR/ClientData.Dat"
    fi
    export LANZHOU_DATA_DIR
    echo "Data file: $LANZHOU_DATA_DIR/ClientData.Dat"
}
