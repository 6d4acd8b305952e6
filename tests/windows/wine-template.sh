#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Wine prefix every Windows test starts from, made once per machine and
# kept in a cache outside the checkout (VORLANE_CACHE_DIR, default
# /var/cache/vorlane, then wine/), named after a key of the Wine version,
# the fonts put in and this script. Prints the template's folder.
#
# A test never runs in the template: it takes a fresh copy (hard links,
# registry files copied: see winesession.h in tests/support), so nothing
# one test does reaches the next.
#
# What a fresh prefix lacks for the tests:
#   - Windows' Arial, which the forms name: Liberation Sans (same metrics)
#     copied into C:\windows\Fonts and registered as Arial's replacement;
#     Wine's own fonts (Tahoma, ...) beside it;
#   - hidraw devices: Wine 8 starts only the SDL bus of winebus.sys unless
#     "Enable SDL" is 0.
# Mono and Gecko are not installed (nothing here needs them, and their
# installers would ask on screen).
set -euo pipefail

cache="${VORLANE_CACHE_DIR:-/var/cache/vorlane}/wine"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
liberation=/usr/share/fonts/truetype/liberation
log() { printf '[wine-template %3d s] %s\n' "$SECONDS" "$*" >&2; }
die() { log "error: $*"; exit 1; }

for f in "$wine" "$wineserver" "$liberation/LiberationSans-Regular.ttf" /usr/share/wine/fonts/tahoma.ttf; do
  [ -e "$f" ] || die "$f is missing (tools/install-deps.sh installs it)"
done

versions="$("$wine" --version) $(dpkg-query -W -f='${Version} ' fonts-liberation fonts-wine 2>/dev/null || true)"
key="$( { echo "$versions"; cat "${BASH_SOURCE[0]}"; } | sha256sum | cut -c1-16)"
template="$cache/template-$key"

if [ -f "$template/.complete" ]; then
  echo "$template"
  exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/template.lock"
flock -w 300 9 || die "$cache/template.lock held for 5 min"
if [ -f "$template/.complete" ]; then
  echo "$template"
  exit 0
fi

# Whatever a run killed half way left (only the lock's holder makes these).
rm -rf --one-file-system "$cache"/template-work.*
work="$(mktemp -d "$cache/template-work.XXXXXX")"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
cleanup() {
  timeout 20 "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

log "making a Wine prefix ($versions)"
timeout 180 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; die "wineboot failed"; }
timeout 60 "$wineserver" -w

fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
cp /usr/share/wine/fonts/* "$fonts/"
cp "$liberation"/LiberationSans-{Regular,Bold,Italic,BoldItalic}.ttf "$fonts/"

cat >"$work/settings.reg" <<'EOF'
REGEDIT4

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\winebus]
"Enable SDL"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Arial"="Liberation Sans"
EOF
timeout 60 "$wine" regedit /S "$work/settings.reg" >"$work/regedit.log" 2>&1 || { cat "$work/regedit.log" >&2; die "regedit failed"; }
# Registry files are written when the server ends.
timeout 60 "$wineserver" -k || true
timeout 60 "$wineserver" -w || true
grep -q '"Enable SDL"=dword:00000000' "$WINEPREFIX/system.reg" || die "the winebus setting did not reach the registry"
grep -q '"Arial"="Liberation Sans"' "$WINEPREFIX/user.reg" || die "the font replacement did not reach the registry"

touch "$WINEPREFIX/.complete"
mv "$WINEPREFIX" "$template"
# Templates of older keys go (copies made from them are hard links and stay).
for old in "$cache"/template-*; do
  [ "$old" = "$template" ] || [ ! -f "$old/.complete" ] || rm -rf --one-file-system "$old"
done
log "template ready: $template ($(du -sh "$template" | cut -f1))"
echo "$template"
