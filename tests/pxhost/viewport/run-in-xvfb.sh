#!/usr/bin/env bash
# Runs a test program in an X server of its own: Xvfb picks a free display
# and tells its number (-displayfd), so parallel runs never share or race for
# one. OpenGL comes from Mesa's software renderer.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "run-in-xvfb: Xvfb is not installed (./dev deps installs it)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 1 200); do
    [[ -s $work/display ]] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
if [[ ! -s $work/display ]]; then
    echo "run-in-xvfb: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    kill "$server" 2>/dev/null
    exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
"$@"
rc=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $rc
