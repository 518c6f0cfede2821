#!/bin/sh
# The remote commands through the command runner, inside the network namespace
# of netns_run.sh (a private interface at 10.77.0.1). Usage:
# runner_check.sh PATH-TO-orvalen-cmd
set -eu
cmd="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

fail() {
    echo "FALHOU: $1" >&2
    echo "saída:" >&2
    echo "$2" >&2
    exit 1
}

out=$(printf '%s\n' \
    'remote_status' \
    'remote_start {"interfaceIp":"10.77.0.1","password":null}' \
    'remote_start {"interfaceIp":"10.77.0.2","password":"x"}' \
    'remote_status' \
    'remote_list_interfaces' \
    'remote_publish_snapshot {"snapshot":{"slide":{"background":"/backgrounds/bg-song.png"}}}' \
    'remote_ack {"cmdId":7,"result":{"status":"ok"}}' \
    'remote_stop' \
    'remote_status' \
    'remote_publish_snapshot {"snapshot":{}}' \
    'remote_start {"interfaceIp":"10.77.0","password":null}' \
    | HOME="$home" "$cmd" 2>&1)

stopped='ok {"running":false,"info":null,"devices":0,"hasPassword":false}'
[ "$(echo "$out" | grep -c -xF "$stopped")" = 2 ] || fail "remote_status parado" "$out"

info=$(echo "$out" | grep -E '^ok \{"url":' | head -n 1)
echo "$info" | grep -qE '^ok \{"url":"http://10\.77\.0\.1:8765/#k=[0-9a-f]{32}","ip":"10\.77\.0\.1","port":8765,"key":"[0-9a-f]{32}","code":"[0-9]{6}"\}$' \
    || fail "remote_start não respondeu um RemoteInfo com a chave no fragmento" "$out"
key=$(echo "$info" | sed -E 's/.*"key":"([0-9a-f]{32})".*/\1/')
echo "$info" | grep -qF "#k=$key\"" || fail "a URL não leva a chave" "$out"
[ "$(echo "$out" | grep -c -xF "$info")" = 2 ] || fail "o segundo remote_start devia devolver o mesmo servidor" "$out"
echo "$out" | grep -qxF '[remote] started on 10.77.0.1 port 8765' || fail "a linha de início" "$out"
[ "$(echo "$out" | grep -c '^\[remote\] started on')" = 1 ] || fail "o segundo remote_start não inicia nada" "$out"

echo "$out" | grep -qF "ok {\"running\":true,\"info\":${info#ok },\"devices\":0,\"hasPassword\":false}" \
    || fail "remote_status em execução" "$out"
interfaces=$(echo "$out" | grep -E '^ok \[\{"name"')
for ip in 10.77.0.1 10.77.0.2 10.78.0.1; do
    echo "$interfaces" | grep -qF "{\"name\":\"lo\",\"ip\":\"$ip\"}" || fail "remote_list_interfaces sem $ip" "$out"
done
echo "$out" | grep -qxF 'ok 1' || fail "remote_publish_snapshot devia dar a versão 1" "$out"
echo "$out" | grep -qxF '[remote] late/unknown ack cmdId=7' || fail "ack desconhecido" "$out"
echo "$out" | grep -qxF 'ok false' || fail "remote_ack devia responder false" "$out"
echo "$out" | grep -qxF '[remote] stopped (interface lo)' || fail "a linha de parada" "$out"
echo "$out" | grep -qxF 'ok null' || fail "remote_stop devia responder null" "$out"
echo "$out" | grep -qxF 'error remote is not running' || fail "publicar parado" "$out"
echo "$out" | grep -qxF 'error invalid interface ip' || fail "endereço inválido" "$out"

# The runner keeps its standard output for answers: the server's lines go to
# standard error.
answers=$(printf '%s\n' 'remote_start {"interfaceIp":"10.77.0.1"}' 'remote_stop' | HOME="$home" "$cmd" 2>/dev/null)
echo "$answers" | grep -q '^\[remote\]' && fail "linhas [remote] na saída das respostas" "$answers"

# The settings say "off" after the stop, so the next start-up restores nothing.
out=$(printf 'remote_status\n' | HOME="$home" "$cmd" 2>&1)
echo "$out" | grep -qxF "$stopped" || fail "o estado depois de reiniciar" "$out"
echo "runner check ok"
