#!/bin/sh
# Packs an AppDir into an AppImage: the runtime, then a squashfs image of the
# folder, in one executable file.
#
#   pack.sh RUNTIME APPDIR OUTPUT [VERSION]
#
# The folder must hold an executable AppRun. With VERSION, the runtime's copy
# carries it in its ELF section ".orvalen.version", where the updater reads
# which version a downloaded AppImage holds (the section table still ends the
# ELF contents, so the runtime finds its image as before). Needs mksquashfs
# (squashfs-tools) and, with VERSION, objcopy (binutils).
set -eu
runtime=$1
appdir=$2
output=$3
version=${4-}
[ -x "$appdir/AppRun" ] || { echo "pack.sh: $appdir/AppRun não existe ou não é executável" >&2; exit 1; }
image=$(mktemp "${output}.squashfs.XXXXXX")
front=$(mktemp "${output}.runtime.XXXXXX")
stamp=$(mktemp "${output}.version.XXXXXX")
trap 'rm -f "$image" "$front" "$stamp" "$output.part"' EXIT
if [ -n "$version" ]; then
  printf '%s' "$version" > "$stamp"
  objcopy --add-section .orvalen.version="$stamp" --set-section-flags .orvalen.version=contents,readonly "$runtime" "$front"
else
  cp "$runtime" "$front"
fi
# Owned by root, no timestamps of the build machine: the same folder always
# gives the same image.
mksquashfs "$appdir" "$image" -noappend -quiet -no-progress -all-root -comp zstd -mkfs-time 0 -all-time 0 >/dev/null
cat "$front" "$image" > "$output.part"
chmod 755 "$output.part"
mv -f "$output.part" "$output"
