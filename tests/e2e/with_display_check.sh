#!/bin/sh
# Copies of with-display started at the same moment each get an X server of
# their own: none may end up drawing on another copy's screen. A server is told
# by its display and the process holding that display's lock, since a copy that
# ends quickly frees its number for a slower one.
# Usage: with_display_check.sh PATH-TO-with-display
set -eu
with_display="$1"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for i in 1 2 3; do
    "$with_display" sh -c 'echo "$DISPLAY/$(tr -d " \n" <"/tmp/.X${DISPLAY#:}-lock")"' >"$out/$i" 2>/dev/null &
done
wait
seen=$(cat "$out/1" "$out/2" "$out/3")
distinct=$(printf '%s\n' "$seen" | sort -u | grep -c .)
if [ "$distinct" != 3 ]; then
    echo "três cópias dividiram servidores X: $(echo $seen)" >&2
    exit 1
fi
