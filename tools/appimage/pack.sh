#!/bin/sh
# Packs an AppDir into an AppImage: the runtime, then a squashfs image of the
# folder, in one executable file.
#
#   pack.sh RUNTIME APPDIR OUTPUT
#
# The folder must hold an executable AppRun. Needs mksquashfs (squashfs-tools).
set -eu
runtime=$1
appdir=$2
output=$3
[ -x "$appdir/AppRun" ] || { echo "pack.sh: $appdir/AppRun não existe ou não é executável" >&2; exit 1; }
image=$(mktemp "${output}.squashfs.XXXXXX")
trap 'rm -f "$image" "$output.part"' EXIT
# Owned by root, no timestamps of the build machine: the same folder always
# gives the same image.
mksquashfs "$appdir" "$image" -noappend -quiet -no-progress -all-root -comp zstd -mkfs-time 0 -all-time 0 >/dev/null
cat "$runtime" "$image" > "$output.part"
chmod 755 "$output.part"
mv -f "$output.part" "$output"
