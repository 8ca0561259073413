#!/bin/sh
# Runs a test program with an X display: the one in DISPLAY when set, else a private virtual
# display (Xvfb) that lives as long as the program. Xvfb picks a free display number itself, so
# several tests may run in parallel.
#
# Usage: with-display.sh program [arguments...]

if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "with-display.sh: Xvfb is not installed (package xvfb)" >&2
    exit 1
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/cantivo-xvfb.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$workdir"' EXIT INT TERM

# Xvfb writes the display number once it accepts connections.
tries=0
while [ ! -s "$workdir/display" ]; do
    if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 400 ]; then
        echo "with-display.sh: Xvfb did not start" >&2
        cat "$workdir/log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.05
done

DISPLAY=":$(head -n 1 "$workdir/display")"
export DISPLAY
"$@"
status=$?
exit "$status"
