#!/bin/sh
# The command runner end to end: a fresh home gets the seed copy, and the song
# commands answer through it. Usage: runner_check.sh PATH-TO-orvalen-cmd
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

out=$(HOME="$home" "$cmd" init_database)
[ -f "$home/.orvalen/ruzeze.db" ] || fail "o banco não foi criado em ~/.orvalen" "$out"
echo "$out" | grep -q '^\[db\] Banco seed copiado para ' || fail "a cópia do seed não foi anunciada" "$out"
echo "$out" | grep -qxF 'ok {"collections":[{"name":"Avulsos","song_count":0},{"name":"CIA","song_count":0},{"name":"Coletânea","song_count":0}],"settings":{},"lastSyncAt":null,"autoSyncEnabled":true}' \
    || fail "init_database não respondeu as três coleções" "$out"

out=$(printf '%s\n' \
    'add_song {"title":"Coração Valente","content":"Deus é fiel","collectionName":"Coletânea","number":12}' \
    'search_songs {"query":"coracao","category":"Todas"}' \
    'add_song {"title":"CORAçãO VALENTE","content":"x","collectionName":"Coletânea"}' \
    'add_song {"title":"CORAÇÃO VALENTE","content":"x","collectionName":"Coletânea"}' \
    | HOME="$home" "$cmd")
echo "$out" | grep -q '^\[db\] Banco seed copiado' && fail "o banco existente foi substituído" "$out"
echo "$out" | grep -qF 'ok {"songs":[{"id":1,"title":"Coração Valente","content":"Deus é fiel","collection":"Coletânea","apiId":null,"number":12,"themeName":"-","isOverride":true,"addedAt":null,"audioUrl":null,"subtitle":null}],"total_count":1}' \
    || fail "search_songs sem acentos não achou o louvor" "$out"
echo "$out" | grep -qxF "error Já existe um louvor com o título 'CORAçãO VALENTE' nesta coleção" \
    || fail "o título repetido não deu o texto de duplicata" "$out"
[ "$(echo "$out" | grep -c '^ok null$')" = 2 ] || fail "os títulos com acentos em outra caixa deviam ser distintos" "$out"
echo "runner check ok"
