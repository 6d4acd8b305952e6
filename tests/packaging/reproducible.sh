#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the packages again from a copy of the source tree and compares
# them byte for byte with the ones the build folder made. The copy lies at
# another, deeper path; its files carry old times; it is built three days
# ahead of the real clock (faketime), in another time zone, under another
# umask, with the program's targets only. On a difference it names the
# members that differ and shows diffoscope's report of the first.
#
# usage: reproducible.sh SOURCE_DIR BUILD_DIR PACKAGE_DIR WORK_DIR BUILD_TYPE PACKAGE...
set -euo pipefail
export LC_ALL=C
src=$1 build=$2 packages=$3 work=$4 type=$5
shift 5

if ! git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "SKIP: $src is not a git checkout, so nothing says which files are the source"
  exit 77
fi
for p in faketime diffoscope; do
  command -v "$p" >/dev/null || { echo "FAIL: $p is missing (tools/install-deps.sh installs it)"; exit 1; }
done

# The time the build folder's packages carry: the caller's, else the last
# commit's (packaging/postbuild.cmake does the same).
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}
# The copy's build folder lies where the original one does, as the moc
# files name the headers by their path relative to it.
rel=$(realpath --relative-to="$src" "$build")
case $rel in ..*) rel=build ;; esac

rm -rf "$work"
copy=$work/a/somewhat/deeper/folder/vorlane-copy
mkdir -p "$copy" "$work/packages"
# The files git knows or would take, as the working tree has them: what the
# build folder was built from.
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
   while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
   tar --null -T - -cf -) | tar -C "$copy" -xf -
find "$copy" -exec touch --no-dereference --date='2001-02-03 04:05:06' {} +

start=$(date +%s)
(
  umask 0002
  export TZ=XYZ-14 SOURCE_DATE_EPOCH=$epoch
  cd "$copy"
  faketime -f '+3d' nice -n 10 cmake -S . -B "$rel" -DCMAKE_BUILD_TYPE="$type" -DVORLANE_TESTS=OFF >"$work/configure.log"
  faketime -f '+3d' nice -n 10 cmake --build "$rel" -j2 >"$work/build.log"
  faketime -f '+3d' cpack --config "$rel/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log"
) || { echo "FAIL: the copy did not build; logs in $work"; exit 1; }
echo "the copy built in $(($(date +%s) - start)) s"

# What a member is: its kind, its mode or link target.
kind() {
  if [ -L "$1" ]; then echo "link to $(readlink "$1")"
  elif [ -d "$1" ]; then echo "folder $(stat -c %a "$1")"
  elif [ -e "$1" ]; then echo "file $(stat -c %a "$1")"
  else echo missing
  fi
}

# The first member whose kind, mode or content differs: the files first,
# in name order, then the control members, which follow from them.
firstDifference() {
  local a=$1 b=$2 f
  while IFS= read -r -d '' f; do
    if [ "$(kind "$a/$f")" != "$(kind "$b/$f")" ] ||
       { [ -f "$a/$f" ] && [ ! -L "$a/$f" ] && ! cmp -s "$a/$f" "$b/$f"; }; then
      printf '%s' "$f"
      return
    fi
  done < <( (cd "$a" && find . -mindepth 1 -print0; cd "$b" && find . -mindepth 1 -print0) | sort -zu |
            awk 'BEGIN { RS = ORS = "\0" } /^\.\/DEBIAN(\/|$)/ { control[n++] = $0; next } { print }
                 END { for (i = 0; i < n; i++) print control[i] }')
}

# diffoscope's report, its head here, all of it in the work folder.
report() {
  timeout 300 diffoscope --text "$work/diffoscope.txt" "$1" "$2" || true
  head -n 300 "$work/diffoscope.txt"
  echo "(diffoscope's whole report: $work/diffoscope.txt)"
}

status=0
for name in "$@"; do
  a=$packages/$name b=$work/packages/$name
  [ -f "$a" ] || { echo "FAIL: the build folder made no $name"; status=1; continue; }
  [ -f "$b" ] || { echo "FAIL: the copy made no $name"; status=1; continue; }
  sha256sum "$a" "$b"
  cmp -s "$a" "$b" && { echo "same: $name"; continue; }
  echo "FAIL: $name differs"
  rm -rf "$work/diff" && mkdir -p "$work/diff"
  dpkg-deb -R "$a" "$work/diff/build-folder"
  dpkg-deb -R "$b" "$work/diff/copy"
  member=$(firstDifference "$work/diff/build-folder" "$work/diff/copy")
  if [ $status -ne 0 ]; then
    echo "first differing member: ${member#./} (no report: it most likely follows from the one above)"
  elif [ -n "$member" ] && [ "$(kind "$work/diff/build-folder/$member")" = "$(kind "$work/diff/copy/$member")" ]; then
    echo "first differing member: ${member#./}"
    report "$work/diff/build-folder/$member" "$work/diff/copy/$member"
  else
    # Same contents: what differs is in the archives themselves (times,
    # owners, order, compression), or a member is missing.
    [ -z "$member" ] || echo "first differing member: ${member#./}: $(kind "$work/diff/build-folder/$member") against $(kind "$work/diff/copy/$member")"
    report "$a" "$b"
  fi
  status=1
done
[ $status -eq 0 ] && rm -rf "$copy"
exit $status
