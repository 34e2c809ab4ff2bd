#!/usr/bin/env bash
# Under an X server: starts the program in a window, reports its icon property, its size, how many
# colours a capture of the window holds once the game shows and the colour at its left edge, then
# ends it: with SIGTERM ("sigterm") or by asking the window to close as a window manager does
# ("close").
#   startup_window.sh PROGRAM WORKDIR sigterm|close [ARGUMENT...]
set -u
program=$1
ending=$3
here=$(dirname "$(readlink -f "$0")")
cd "$2"
shift 3
"$program" "$@" --window-title fw-test &
pid=$!
# Bounds only: a loaded machine may take long to show the window and its first picture.
id=$(timeout 120 xdotool search --sync --name fw-test | head -1)
xprop -id "$id" _NET_WM_ICON | head -c 200
echo
# The capture is taken once the window shows the game (more than one colour), so a slow start
# is waited for rather than guessed at.
colours=0
for _ in $(seq 240); do
    import -window "$id" shot.png && colours=$(identify -format '%k' shot.png)
    [ "${colours:-0}" -gt 1 ] && break
    sleep 0.5
done
echo "geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/^ *Geometry: //p')"
echo "colours=$colours"
# A caller that needs the run to have produced something first (WAIT_FILE holding at least
# WAIT_BYTES bytes) has the window kept until it has.
if [ -n "${WAIT_FILE:-}" ]; then
    for _ in $(seq 240); do
        [ "$(stat -c %s "$WAIT_FILE" 2>/dev/null || echo 0)" -ge "$WAIT_BYTES" ] && break
        sleep 0.5
    done
fi
# A pixel at the middle of the left edge: the picture, not a black bar, when the aspect is kept.
middle=$(($(identify -format '%h' shot.png) / 2))
echo "left_edge=$(convert shot.png -format "%[pixel:p{8,$middle}]" info:)"
if [ "$ending" = close ]; then
    python3 "$here/startup_window_close.py" "$id"
else
    kill -TERM "$pid"
fi
wait "$pid"
echo "exit_code=$?"
