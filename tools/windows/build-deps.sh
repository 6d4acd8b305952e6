#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds what the Windows program links against, from Debian's own source
# packages, with Debian's mingw-w64 (posix threads), for x86_64 Windows:
#   - Qt 5.15 qtbase (Core, Gui, Widgets, Test, the windows platform plugin);
#   - hidapi (with every tools/windows/patches/*.patch, in sorted order) and
#     libusb.
#
#   build-deps.sh            prints VORLANE_WIN_QT=DIR and VORLANE_WIN_DEPS=DIR
#
# Each result is a prefix in a cache outside the checkout
# (VORLANE_CACHE_DIR, default /var/cache/vorlane, then windows/), named
# after a key of its source versions, build options, compiler and patches,
# so a machine builds each once. Qt and hidapi/libusb have separate keys: a
# patch to hidapi does not rebuild Qt. A result is built in a scratch
# folder and renamed into place when complete; a lock keeps two callers
# from building the same thing at once.
#
# The source packages are fetched with apt's own private source list and
# package lists inside the cache; the machine's apt setup is not touched.
# Progress goes to stderr; build logs are kept beside the cache on failure.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${VORLANE_CACHE_DIR:-/var/cache/vorlane}/windows"
jobs="${JOBS:-2}"

# The source packages Debian 12 ships. apt-get fetches exactly these and
# checks them against the archive's signed lists.
readonly QtSource=qtbase-opensource-src QtVersion=5.15.8+dfsg-11+deb12u3
readonly HidapiSource=hidapi HidapiVersion=0.13.1-1
readonly LibusbSource=libusb-1.0 LibusbVersion=2:1.0.26-1
readonly Triple=x86_64-w64-mingw32

# As small a Qt as the program and its tests need. The tarball has no
# wintab.h and mingw-w64 neither, hence no tablet events.
readonly QtOptions=(
  -xplatform win32-g++ -device-option CROSS_COMPILE=$Triple-
  -opensource -confirm-license -release -shared -strip
  -nomake examples -nomake tests
  -no-dbus -no-icu -no-opengl -no-openssl -no-fontconfig
  -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-freetype -qt-doubleconversion
  -no-sql-sqlite -no-feature-sql -no-feature-network -no-feature-xml
  -no-feature-concurrent -no-feature-printer -no-feature-tabletevent
)
# Bumped when the way things are built here changes.
readonly Recipe=1

log() { printf '[windows-deps %5d s] %s\n' "$SECONDS" "$*" >&2; }
die() { log "error: $*"; exit 1; }

for tool in apt-get dpkg-source $Triple-gcc-posix $Triple-g++-posix $Triple-windres cmake make patch flock sha256sum; do
  command -v "$tool" >/dev/null || die "$tool is not installed (tools/install-deps.sh)"
done

compiler="$($Triple-g++-posix -dumpfullversion) $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev 2>/dev/null || true)"
hash() { sha256sum | cut -c1-16; }

qt_key="$(printf '%s\n' "$Recipe" "$QtSource=$QtVersion" "$compiler" "${QtOptions[@]}" | hash)"
patches=("$root"/tools/windows/patches/*.patch)
[ -e "${patches[0]}" ] || patches=()
deps_key="$( {
  printf '%s\n' "$Recipe" "$HidapiSource=$HidapiVersion" "$LibusbSource=$LibusbVersion" "$compiler"
  cat "$root/cmake/mingw-w64-x86_64.cmake"
  for p in "${patches[@]}"; do printf '%s\n' "$(basename "$p")"; cat "$p"; done
} | hash)"
qt_prefix="$cache/qt-$qt_key"
deps_prefix="$cache/deps-$deps_key"

ready() { [ -f "$1/.complete" ]; }

if ready "$qt_prefix" && ready "$deps_prefix"; then
  printf 'VORLANE_WIN_QT=%s\nVORLANE_WIN_DEPS=%s\n' "$qt_prefix" "$deps_prefix"
  exit 0
fi

mkdir -p "$cache"
work="$(mktemp -d "$cache/work.XXXXXX")"
cleanup() { rm -rf --one-file-system "$work"; }
trap cleanup EXIT

# The posix-thread compilers under the plain names Qt's mkspec and
# configure scripts call, whatever the machine's alternatives say.
mkdir "$work/bin"
for t in gcc g++ c++ cpp; do ln -s "$(command -v $Triple-$t-posix)" "$work/bin/$Triple-$t"; done
export PATH="$work/bin:$PATH"

# apt with its own source list, lists and cache, all in the cache folder.
apt_dir="$cache/apt"
apt_opts=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
  -o Debug::NoLocking=1 -q
)
fetched_lists=0
fetch() { # NAME VERSION DEST: the unpacked source tree, Debian's patches applied
  local name=$1 version=$2 dest=$3 dl="$cache/sources/$1_${2#*:}"
  exec 7>"$cache/apt.lock"
  flock -w 1800 7 || die "$cache/apt.lock held for 30 min"
  if [ ! -f "$dl/.complete" ]; then
    if [ $fetched_lists = 0 ]; then
      mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
      cat >"$apt_dir/sources.list" <<EOS
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOS
      log "updating the private source lists"
      apt-get "${apt_opts[@]}" update >"$work/apt-update.log" 2>&1 || { cat "$work/apt-update.log" >&2; die "apt-get update failed"; }
      fetched_lists=1
    fi
    log "fetching $name $version"
    rm -rf "$dl.tmp" && mkdir -p "$dl.tmp"
    (cd "$dl.tmp" && apt-get "${apt_opts[@]}" source --download-only "$name=$version") >"$work/apt-source.log" 2>&1 ||
      { cat "$work/apt-source.log" >&2; die "apt-get source $name=$version failed (is the version still in Debian 12's archive?)"; }
    touch "$dl.tmp/.complete"
    rm -rf "$dl" && mv "$dl.tmp" "$dl"
  fi
  exec 7>&-
  dpkg-source --no-check -x "$dl"/*.dsc "$dest" >"$work/dpkg-source-$name.log" 2>&1 ||
    { cat "$work/dpkg-source-$name.log" >&2; die "unpacking $name failed"; }
}

# Runs a long command at low priority, its output in LOG, a progress line
# every minute with the number of objects compiled so far.
long() { # LOG TREE CMD...
  local logf=$1 tree=$2; shift 2
  nice -n "${NICENESS:-10}" "$@" >"$logf" 2>&1 &
  local pid=$! status=0
  while kill -0 $pid 2>/dev/null; do
    for _ in $(seq 60); do kill -0 $pid 2>/dev/null || break; sleep 1; done
    kill -0 $pid 2>/dev/null && log "  ... $(find "$tree" -name '*.o' -o -name '*.obj' 2>/dev/null | wc -l) objects compiled"
  done
  wait $pid || status=$?
  if [ $status -ne 0 ]; then
    tail -n 40 "$logf" >&2
    mkdir -p "$cache/failed-logs" && cp "$logf" "$cache/failed-logs/"
    die "failed: $* (log kept in $cache/failed-logs/$(basename "$logf"))"
  fi
}

# Takes the lock of one result; true when it still has to be built (another
# caller may have finished it while this one waited).
claim() { # NAME PREFIX
  exec 8>"$cache/$1.lock"
  if ! flock -n 8; then
    log "another caller is building $1; waiting for it (up to 90 min)"
    flock -w 5400 8 || die "$cache/$1.lock was held for 90 min"
  fi
  ! ready "$2"
}

install_result() { # STAGED FINAL
  touch "$1/.complete"
  rm -rf --one-file-system "$2"
  mv "$1" "$2"
}

if claim deps "$deps_prefix"; then
  log "building hidapi $HidapiVersion and libusb $LibusbVersion for Windows into $deps_prefix"
  stage="$work/deps-stage"
  fetch "$HidapiSource" "$HidapiVersion" "$work/hidapi-src"
  for p in "${patches[@]}"; do
    log "applying $(basename "$p")"
    patch -d "$work/hidapi-src" -p1 --forward --batch <"$p" >"$work/patch.log" 2>&1 ||
      { cat "$work/patch.log" >&2; die "$(basename "$p") does not apply to hidapi $HidapiVersion"; }
  done
  cmake -S "$work/hidapi-src" -B "$work/hidapi-build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps_prefix" \
    -DBUILD_SHARED_LIBS=ON -DHIDAPI_WITH_TESTS=OFF -DHIDAPI_BUILD_HIDTEST=OFF \
    >"$work/hidapi.log" 2>&1 || { cat "$work/hidapi.log" >&2; die "configuring hidapi failed"; }
  long "$work/hidapi-make.log" "$work/hidapi-build" cmake --build "$work/hidapi-build" -j"$jobs"
  DESTDIR="$stage" cmake --install "$work/hidapi-build" >>"$work/hidapi.log" 2>&1 || die "installing hidapi failed"

  fetch "$LibusbSource" "$LibusbVersion" "$work/libusb-src"
  mkdir "$work/libusb-build"
  (cd "$work/libusb-build" && long "$work/libusb-configure.log" . \
     "$work/libusb-src/configure" --host=$Triple --prefix="$deps_prefix" --disable-static)
  long "$work/libusb-make.log" "$work/libusb-build" make -C "$work/libusb-build" -j"$jobs"
  make -C "$work/libusb-build" install DESTDIR="$stage" >"$work/libusb-install.log" 2>&1 || die "installing libusb failed"

  staged="$stage$deps_prefix"
  mkdir -p "$staged/share/licenses/hidapi" "$staged/share/licenses/libusb"
  cp "$work/hidapi-src"/LICENSE*.txt "$staged/share/licenses/hidapi/"
  cp "$work/libusb-src/COPYING" "$staged/share/licenses/libusb/"
  printf '%s %s\n' "$HidapiSource" "$HidapiVersion" >"$staged/share/licenses/hidapi/SOURCE"
  printf '%s %s\n' "$LibusbSource" "$LibusbVersion" >"$staged/share/licenses/libusb/SOURCE"
  install_result "$staged" "$deps_prefix"
  log "hidapi and libusb ready"
fi

exec 8>&-

if claim qt "$qt_prefix"; then
  log "building Qt $QtVersion for Windows into $qt_prefix (25-45 min on two cores)"
  fetch "$QtSource" "$QtVersion" "$work/qt-src"
  mkdir "$work/qt-build"
  log "configuring Qt"
  (cd "$work/qt-build" && long "$work/qt-configure.log" "$work/qt-build" \
     "$work/qt-src/configure" -prefix "$qt_prefix" "${QtOptions[@]}")
  log "compiling Qt (make -j$jobs)"
  long "$work/qt-make.log" "$work/qt-build" make -C "$work/qt-build" -j"$jobs"
  log "installing Qt"
  long "$work/qt-install.log" "$work/qt-build" make -C "$work/qt-build" install INSTALL_ROOT="$work/qt-stage"
  staged="$work/qt-stage$qt_prefix"
  mkdir -p "$staged/share/licenses/qtbase"
  cp "$work/qt-src/LICENSE.LGPL3" "$work/qt-src/LICENSE.GPL3" "$staged/share/licenses/qtbase/" 2>/dev/null ||
    cp "$work/qt-src"/LICENSE.* "$staged/share/licenses/qtbase/"
  cp "$work/qt-src/debian/copyright" "$staged/share/licenses/qtbase/debian-copyright"
  printf '%s %s\n' "$QtSource" "$QtVersion" >"$staged/share/licenses/qtbase/SOURCE"
  rm -rf --one-file-system "$work/qt-build" "$work/qt-src"
  install_result "$staged" "$qt_prefix"
  log "Qt ready"
fi

exec 8>&-

printf 'VORLANE_WIN_QT=%s\nVORLANE_WIN_DEPS=%s\n' "$qt_prefix" "$deps_prefix"
