#!/bin/sh
# Builds the program's AppImage: the program (without its debugging
# information) and its resources in an AppDir, packed behind the runtime.
#
#   build_appimage.sh RUNTIME PROGRAM SEED_DB ICON DESKTOP OUTPUT VERSION
#
# The AppDir holds what the program reads from beside itself: usr/bin/ with the
# executable and resources/ruzeze.db. GTK, WebKitGTK and the other shared
# libraries come from the system (see the README).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
runtime=$1
program=$2
seed=$3
icon=$4
desktop=$5
output=$6
version=$7
name=$(basename "$program")

appdir=$(mktemp -d "${output}.AppDir.XXXXXX")
trap 'rm -rf "$appdir"' EXIT
mkdir -p "$appdir/usr/bin/resources"
objcopy --strip-debug "$program" "$appdir/usr/bin/$name"
cp "$seed" "$appdir/usr/bin/resources/ruzeze.db"
ln -s "usr/bin/$name" "$appdir/AppRun"
cp "$desktop" "$appdir/projecao-orvalen.desktop"
cp "$icon" "$appdir/projecao-orvalen.png"
ln -s projecao-orvalen.png "$appdir/.DirIcon"
"$here/pack.sh" "$runtime" "$appdir" "$output" "$version"
