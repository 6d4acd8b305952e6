#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows program in one command: its dependencies (build-deps.sh,
# cached), the cross build of vorlane.exe and the device-free tests into
# build-windows/, then what a Windows user downloads:
#   build-windows/vorlane-VERSION-windows-x86_64.zip  portable folder
#   build-windows/vorlane-VERSION-setup.exe           64-bit installer
#
#   tools/windows/build.sh [--no-package]
#
# --no-package stops after the build (what the tests need). JOBS sets the
# build parallelism (default 2). The DLLs shipped are exactly those the
# program and the Windows platform plugin import, followed recursively.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${VORLANE_WINDOWS_BUILD:-$root/build-windows}"
jobs="${JOBS:-2}"
package=1
[ "${1:-}" = --no-package ] && package=0

readonly Triple=x86_64-w64-mingw32
log() { printf '[windows %5d s] %s\n' "$SECONDS" "$*" >&2; }
die() { log "error: $*"; exit 1; }

bash "$root/tools/install-deps.sh"
deps="$(bash "$root/tools/windows/build-deps.sh")"
eval "$deps"
: "${VORLANE_WIN_QT:?}" "${VORLANE_WIN_DEPS:?}"

log "building vorlane.exe into $build"
cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DVORLANE_WINDOWS_PREFIXES="$VORLANE_WIN_QT;$VORLANE_WIN_DEPS" \
  -DCMAKE_BUILD_TYPE=Release >"$build.configure.log" 2>&1 || { cat "$build.configure.log" >&2; die "configure failed"; }
rm -f "$build.configure.log"
nice -n 10 cmake --build "$build" -j"$jobs"
# For the tests under Wine: where the DLLs of the build are.
printf 'VORLANE_WIN_QT=%s\nVORLANE_WIN_DEPS=%s\n' "$VORLANE_WIN_QT" "$VORLANE_WIN_DEPS" >"$build/deps.env"
[ $package = 1 ] || exit 0

# Packaging again only when something that goes into the packages changed.
stamp="$(cat "$build/app/vorlane.exe" "$root/tools/windows/build.sh" "$root/tools/windows/installer.nsi" \
  "$root/packaging/copyright" "$root/packaging/vorlane.ico" <(echo "$deps") | sha256sum | cut -c1-16)"
version="$(sed -n 's/^project(vorlane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || die "no version in CMakeLists.txt"
stage="$build/dist/vorlane-$version"
zip="$build/vorlane-$version-windows-x86_64.zip"
setup="$build/vorlane-$version-setup.exe"
if [ -f "$zip" ] && [ -f "$setup" ] && [ "$(cat "$build/dist/stamp" 2>/dev/null)" = "$stamp" ]; then
  log "zip and installer are up to date"
  exit 0
fi
rm -f "$build/dist/stamp"
rm -rf "$stage" && mkdir -p "$stage/platforms" "$stage/styles" "$stage/licenses"

# Where the DLLs come from: Qt, hidapi and libusb as built here, and the
# compiler's runtime. What none of them has must be a DLL of Windows
# itself, one mingw-w64 has an import library for.
gcc_runtime="$(dirname "$($Triple-g++-posix -print-file-name=libstdc++-6.dll)")"
search=("$VORLANE_WIN_QT/bin" "$VORLANE_WIN_DEPS/bin" "$gcc_runtime" "/usr/$Triple/lib")
find_dll() {
  local d
  for d in "${search[@]}"; do
    [ -f "$d/$1" ] && { echo "$d/$1"; return 0; }
  done
  return 1
}
is_system_dll() {
  local base
  base="$(echo "${1%.*}" | tr '[:upper:]' '[:lower:]')"
  [ -f "/usr/$Triple/lib/lib$base.a" ] || [[ $base == api-ms-win-* ]]
}
imports() { $Triple-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }

cp "$build/app/vorlane.exe" "$stage/"
cp "$VORLANE_WIN_QT/plugins/platforms/qwindows.dll" "$stage/platforms/"
# Native look of buttons and bars on Windows; the forms' own style sheets
# draw the rest.
cp "$VORLANE_WIN_QT/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
declare -A shipped=()
pending=("$stage/vorlane.exe" "$stage/platforms/qwindows.dll" "$stage/styles/qwindowsvistastyle.dll")
while [ ${#pending[@]} -gt 0 ]; do
  file="${pending[0]}"
  pending=("${pending[@]:1}")
  while read -r dll; do
    [ -n "$dll" ] || continue
    key="$(echo "$dll" | tr '[:upper:]' '[:lower:]')"
    [ -z "${shipped[$key]:-}" ] || continue
    if path="$(find_dll "$dll")"; then
      shipped[$key]=1
      cp "$path" "$stage/$dll"
      pending+=("$stage/$dll")
    elif is_system_dll "$dll"; then
      shipped[$key]=system
    else
      die "$(basename "$file") needs $dll, which is neither built here nor part of Windows"
    fi
  done < <(imports "$file")
done
log "DLLs shipped: $(cd "$stage" && ls ./*.dll platforms/*.dll styles/*.dll | tr '\n' ' ')"
find "$stage" -name '*.exe' -o -name '*.dll' | while read -r f; do $Triple-strip --strip-unneeded "$f"; done

# Licences of everything in the folder.
lic="$stage/licenses"
awk '/^License: MIT$/ { on = 1; text = ""; next }
     on && /^ / { sub(/^ /, ""); if ($0 == ".") $0 = ""; text = text $0 "\n"; next }
     { on = 0; if (text != "") keep = text }
     END { if (text != "") keep = text; printf "Copyright 2026 The Vorlane developers\n\n%s", keep }' \
  "$root/packaging/copyright" >"$lic/vorlane-MIT.txt"
cp -r "$VORLANE_WIN_QT/share/licenses/qtbase" "$lic/qt"
cp -r "$VORLANE_WIN_DEPS/share/licenses/hidapi" "$lic/hidapi"
cp -r "$VORLANE_WIN_DEPS/share/licenses/libusb" "$lic/libusb"
mkdir -p "$lic/gcc-runtime" "$lic/winpthreads"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$lic/gcc-runtime/debian-copyright"
cp /usr/share/common-licenses/GPL-3 "$lic/gcc-runtime/GPL-3"
cp /usr/share/doc/mingw-w64-common/copyright "$lic/winpthreads/debian-copyright"
read -r qt_source qt_version <"$VORLANE_WIN_QT/share/licenses/qtbase/SOURCE"
read -r hid_source hid_version <"$VORLANE_WIN_DEPS/share/licenses/hidapi/SOURCE"
read -r usb_source usb_version <"$VORLANE_WIN_DEPS/share/licenses/libusb/SOURCE"
cat >"$stage/README.txt" <<EOF
Vorlane $version for 64-bit Windows
Firmware updater for the Velmar Kestrine controller. Start vorlane.exe.

Vorlane is free software under the MIT licence (licenses/vorlane-MIT.txt).
It ships these libraries, each under its own licence (folder licenses/):

- Qt $qt_version (Qt5Core, Qt5Gui, Qt5Widgets and the plugins in platforms/
  and styles/), under the GNU LGPL version 3 (licenses/qt). The library is
  built unchanged from Debian's source package $qt_source, version
  $qt_version: https://sources.debian.org/src/$qt_source/$qt_version/
  You may replace these DLLs with your own build of the same Qt version.
- hidapi $hid_version (libhidapi.dll), under its BSD-style licence
  (licenses/hidapi), from Debian's source package $hid_source, version
  $hid_version, with the changes in tools/windows/patches of Vorlane's source.
- libusb $usb_version (libusb-1.0.dll), under the GNU LGPL version 2.1
  (licenses/libusb), from Debian's source package $usb_source, version
  $usb_version.
- The GCC runtime (libstdc++-6.dll, libgcc_s_seh-1.dll), under the GPL
  version 3 with the GCC Runtime Library Exception, and mingw-w64's
  winpthreads (libwinpthread-1.dll), under the MIT licence
  (licenses/gcc-runtime, licenses/winpthreads).
EOF
sed -i 's/$/\r/' "$stage/README.txt"

rm -f "$zip"
(cd "$build/dist" && zip -q -r -X "$zip" "vorlane-$version")
log "portable zip: $zip ($(du -h "$zip" | cut -f1))"

# The uninstaller removes exactly what the installer put there.
uninstall_list="$build/dist/uninstall-files.nsh"
{
  (cd "$stage" && find . -type f | sort) | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  (cd "$stage" && find . -mindepth 1 -type d | sort -r) | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
} >"$uninstall_list"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DUNINSTALL_LIST="$uninstall_list" \
  -DICON="$root/packaging/vorlane.ico" -DOUTFILE="$setup" "$root/tools/windows/installer.nsi" >&2
log "installer: $setup ($(du -h "$setup" | cut -f1))"
echo "$stamp" >"$build/dist/stamp"
