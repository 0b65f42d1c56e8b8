#!/usr/bin/env bash
# Builds Lanzhou and starts it, with its data in the user's data folder (as the installed program
# keeps it), so that cleaning the build folder never deletes it. Without a display it starts a virtual
# one (Xvfb), saves a screenshot of the main window and keeps the program running until Ctrl-C.
source "$(dirname "$0")/common.sh"

install_packages
build "$LANZHOU_ROOT/build" lanzhou
program="$LANZHOU_ROOT/build/lanzhou"
use_user_data_dir "$LANZHOU_ROOT/build"

if [ -n "${DISPLAY:-}" ]; then
    exec "$program"
fi

display=:${LANZHOU_XVFB_DISPLAY:-87}
screenshot=${LANZHOU_SCREENSHOT:-$LANZHOU_ROOT/build/lanzhou-screenshot.png}
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT INT TERM
export DISPLAY=$display
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "Xvfb could not start on $display; choose another display with LANZHOU_XVFB_DISPLAY." >&2
    exit 1
fi
QT_QPA_PLATFORM=xcb "$program" &
program_pid=$!
sleep ${LANZHOU_SCREENSHOT_DELAY:-3}
if kill -0 "$program_pid" 2>/dev/null; then
    # The main window by its title; the whole screen when it cannot be found.
    window=$(xwininfo -root -tree | awk '/"岚舟服务器管理V1.9/ {print $1; exit}')
    import -window "${window:-root}" "$screenshot"
    echo "Screenshot of the main window: $screenshot"
    echo "Lanzhou is running on the virtual display $display; press Ctrl-C to end it."
    wait "$program_pid"
else
    wait "$program_pid"
fi
