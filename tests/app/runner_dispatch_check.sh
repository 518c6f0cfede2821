#!/bin/sh
# The command runner answers the dispatcher's texts byte for byte, and its
# standard output holds nothing but the answers.
# Usage: runner_dispatch_check.sh PATH-TO-orvalen-cmd
set -eu
cmd="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

out=$(printf '%s\n' \
    'no_such_command {}' \
    'Get_monitors {}' \
    'delete_song {}' \
    'delete_song {"id":"12"}' \
    'search_songs {"query":"x","category":"Todas","limit":-1}' \
    'save_setting {"key":"k"}' \
    'get_monitors' \
    | HOME="$home" "$cmd" 2>/dev/null)

expected='error Command no_such_command not found
error Command Get_monitors not found
error command delete_song missing required key id
error invalid args `id` for command `delete_song`: invalid type: string "12", expected i64
error invalid args `limit` for command `search_songs`: invalid value: integer `-1`, expected u32
error command save_setting missing required key value
ok []'
if [ "$out" != "$expected" ]; then
    echo "FALHOU: textos do despachante" >&2
    echo "esperado:" >&2; echo "$expected" >&2
    echo "obtido:" >&2; echo "$out" >&2
    exit 1
fi
echo "runner dispatch check ok"
