#!/bin/sh
# The gallery commands end to end through the command runner, in a fresh home:
# a trimmed tag, a PNG imported under a new UUID name with its tag, the batch
# answer, the backgrounds, and a few refusals byte for byte.
# Usage: runner_check.sh PATH-TO-orvalen-cmd
set -eu
cmd="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir "$home/fotos"

fail() {
    echo "FALHOU: $1" >&2
    echo "saída:" >&2
    echo "$2" >&2
    exit 1
}

# A 1×1 red PNG.
printf '\211\120\116\107\015\012\032\012\000\000\000\015\111\110\104\122\000\000\000\001\000\000\000\001\010\002\000\000\000\220\167\123\336\000\000\000\014\111\104\101\124\170\234\143\370\317\300\000\000\003\001\001\000\311\376\222\357\000\000\000\000\111\105\116\104\256\102\140\202' \
    > "$home/fotos/Vermelho.PNG"
[ "$(wc -c < "$home/fotos/Vermelho.PNG")" -eq 69 ] || fail "o PNG de teste não tem 69 bytes" ""

out=$(printf '%s\n' \
    'create_gallery_tag {"name":" Jovens "}' \
    'create_gallery_tag {"name":"JOVENS"}' \
    "import_images {\"paths\":[\"$home/fotos/Vermelho.PNG\"],\"tagIds\":[1]}" \
    'list_gallery_tags' \
    | HOME="$home" "$cmd" | grep -E '^(ok|error) ')
echo "$out" | sed -n 1p | grep -qE '^ok \{"id":1,"name":"Jovens","created_at":[0-9]+\}$' \
    || fail "create_gallery_tag não respondeu a tag aparada" "$out"
[ "$(echo "$out" | sed -n 2p)" = "error Já existe uma tag com esse nome" ] || fail "a tag repetida não foi recusada" "$out"
uuid='[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}'
echo "$out" | sed -n 3p \
    | grep -qE "^ok \[\{\"filename\":\"$uuid\.png\",\"path\":\"$home/\.orvalen/images/$uuid\.png\",\"size\":69,\"sort_ts\":[0-9]+,\"archived\":false,\"tag_ids\":\[1\]\}\]$" \
    || fail "import_images não listou o PNG com nome novo e a tag" "$out"
echo "$out" | sed -n 4p | grep -qE '^ok \[\{"id":1,"name":"Jovens","created_at":[0-9]+\}\]$' \
    || fail "list_gallery_tags" "$out"
name=$(echo "$out" | sed -n 3p | sed -E 's/.*"filename":"([^"]*)".*/\1/')
cmp -s "$home/fotos/Vermelho.PNG" "$home/.orvalen/images/$name" || fail "a cópia difere do original" "$out"

out=$(printf '%s\n' \
    "set_images_archived {\"filenames\":[\"$name\",\"$name\"],\"archived\":true}" \
    "set_images_archived {\"filenames\":[\"$name\"],\"archived\":true}" \
    'delete_image {"filename":"../ruzeze.db"}' \
    "import_images {\"paths\":[\"$home/fotos/anim.gif\"]}" \
    "save_projection_background {\"path\":\"$home/fotos/Vermelho.PNG\"}" \
    "save_clock_background {\"path\":\"$home/fotos/Vermelho.PNG\"}" \
    'delete_clock_background' \
    "delete_image {\"filename\":\"$name\"}" \
    | HOME="$home" "$cmd" | grep -E '^(ok|error) ')
echo "$out" | sed -n 1p | grep -qE "^ok \{\"images\":\[\{\"filename\":\"$name\",.*\"archived\":true,\"tag_ids\":\[1\]\}\],\"changed\":\[\"$name\"\]\}$" \
    || fail "set_images_archived não respondeu a listagem e o nome mudado" "$out"
echo "$out" | sed -n 2p | grep -qE '^ok \{"images":\[.*\],"changed":\[\]\}$' \
    || fail "arquivar de novo devia mudar nada" "$out"
[ "$(echo "$out" | sed -n 3p)" = "error Nome de arquivo inválido" ] || fail "um nome com .. não foi recusado" "$out"
[ "$(echo "$out" | sed -n 4p)" = "error Formato não suportado: $home/fotos/anim.gif. Use jpg, png ou webp." ] \
    || fail "o GIF não foi recusado com o texto do formato" "$out"
echo "$out" | sed -n 5p | grep -qE "^ok \"$home/\.orvalen/backgrounds/$uuid\.png\"$" || fail "save_projection_background" "$out"
[ "$(echo "$out" | sed -n 6p)" = "ok \"$home/.orvalen/clock-bg.png\"" ] || fail "save_clock_background" "$out"
[ "$(echo "$out" | sed -n 7p)" = "ok null" ] || fail "delete_clock_background" "$out"
[ ! -e "$home/.orvalen/clock-bg.png" ] || fail "o fundo do relógio ficou" "$out"
[ "$(echo "$out" | sed -n 8p)" = "ok []" ] || fail "delete_image não esvaziou a galeria" "$out"
[ -f "$home/.orvalen/ruzeze.db" ] || fail "o banco sumiu" "$out"
echo "runner check ok"
