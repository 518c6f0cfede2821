#!/bin/sh
# The command runner end to end: a fresh home gets the seed copy, and the song
# commands answer through it. Standard output holds answer lines only; the
# start-up lines go to standard error. Usage: runner_check.sh PATH-TO-orvalen-cmd
set -eu
cmd="$1"
home=$(mktemp -d)
errors=$(mktemp)
trap 'rm -rf "$home" "$errors"' EXIT

fail() {
    echo "FALHOU: $1" >&2
    echo "saída:" >&2
    echo "$2" >&2
    exit 1
}

# Every line of standard output is an answer or an event.
only_answers() {
    if echo "$1" | grep -qvE '^(ok|error|event) '; then
        fail "a saída padrão tem linhas que não são respostas" "$1"
    fi
}

out=$(HOME="$home" "$cmd" init_database 2>"$errors")
[ -f "$home/.orvalen/ruzeze.db" ] || fail "o banco não foi criado em ~/.orvalen" "$out"
only_answers "$out"
grep -q '^\[db\] Banco seed copiado para ' "$errors" || fail "a cópia do seed não foi anunciada na saída de erro" "$(cat "$errors")"
grep -q '^\[migrations\] ' "$errors" || fail "as migrações não foram anunciadas na saída de erro" "$(cat "$errors")"
echo "$out" | grep -qxF 'ok {"collections":[{"name":"Avulsos","song_count":0},{"name":"CIA","song_count":0},{"name":"Coletânea","song_count":0}],"settings":{},"lastSyncAt":null,"autoSyncEnabled":true}' \
    || fail "init_database não respondeu as três coleções" "$out"

out=$(printf '%s\n' \
    'add_song {"title":"Coração Valente","content":"Deus é fiel","collectionName":"Coletânea","number":12}' \
    'search_songs {"query":"coracao","category":"Todas"}' \
    'add_song {"title":"CORAçãO VALENTE","content":"x","collectionName":"Coletânea"}' \
    'add_song {"title":"CORAÇÃO VALENTE","content":"x","collectionName":"Coletânea"}' \
    | HOME="$home" "$cmd" 2>"$errors")
only_answers "$out"
grep -q '^\[db\] Banco seed copiado' "$errors" && fail "o banco existente foi substituído" "$(cat "$errors")"
echo "$out" | grep -qF 'ok {"songs":[{"id":1,"title":"Coração Valente","content":"Deus é fiel","collection":"Coletânea","apiId":null,"number":12,"themeName":"-","isOverride":true,"addedAt":null,"audioUrl":null,"subtitle":null}],"total_count":1}' \
    || fail "search_songs sem acentos não achou o louvor" "$out"
echo "$out" | grep -qxF "error Já existe um louvor com o título 'CORAçãO VALENTE' nesta coleção" \
    || fail "o título repetido não deu o texto de duplicata" "$out"
[ "$(echo "$out" | grep -c '^ok null$')" = 2 ] || fail "os títulos com acentos em outra caixa deviam ser distintos" "$out"
# A command's own diagnostic lines go to standard error too.
out=$(HOME="$home" "$cmd" close_projection 2>"$errors")
only_answers "$out"
echo "$out" | grep -qxF 'ok null' || fail "close_projection não respondeu null" "$out"
grep -q '^\[projection\] close_projection chamado' "$errors" || fail "a linha do comando não foi para a saída de erro" "$(cat "$errors")"
echo "runner check ok"
