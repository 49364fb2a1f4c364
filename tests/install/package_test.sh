#!/usr/bin/env bash
# The Debian package made by cpack -G DEB: its files, its fields, dependencies found by
# dpkg-shlibdeps (and the library loaded on demand), lintian without errors, and a program in
# it that runs.
# Usage: package_test.sh BUILD_DIR LOADED_LIBRARY
# LOADED_LIBRARY: a library the program loads when it needs it, whose package Depends must
# name as well.
set -euo pipefail
build=$(cd "$1" && pwd)
loaded=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.out" 2>&1 ||
  { cat "$work/cpack.out"; exit 1; }
debs=("$work"/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { fail "cpack made no single .deb"; exit 1; }
deb=${debs[0]}

expected="./usr/bin/qel
./usr/share/bash-completion/completions/qel
./usr/share/doc/qel/COPYING
./usr/share/doc/qel/QEL.DOC
./usr/share/doc/qel/README.md
./usr/share/doc/qel/changelog.gz
./usr/share/doc/qel/copyright
./usr/share/man/man1/qel.1.gz
./usr/share/zsh/vendor-completions/_qel"
got=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "package files:"$'\n'"$got"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = qel ] || fail "Package: $(field Package)"
[[ $(field Version) =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "Version: $(field Version)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[[ $(field Description) == "catalogue image files"* ]] || fail "Description: $(field Description)"
[[ $(field Depends) == *libc6* ]] || fail "Depends without libc6: $(field Depends)"

dpkg-deb -x "$deb" "$work/root"
# Every shared library the program links itself (not those its libraries link), and the one it
# loads when it needs it, comes from a package that Depends names.
program="$work/root/usr/bin/qel"
while read -r library; do
  owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "$(readlink -f "$library")" 2>/dev/null) ||
    { fail "no package holds $library"; continue; }
  package=${owner%%:*}
  [[ ", $(field Depends)," == *", $package"[\ ,]* ]] ||
    fail "Depends lacks $package (for $library): $(field Depends)"
done < <(
  echo "$loaded"
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  ldd "$program" | awk -v needed="$needed" '
    BEGIN { split(needed, names, "\n"); for (i in names) want[names[i]] = 1 }
    $2 == "=>" && $3 ~ /^\// && ($1 in want) { print $3 }')
[ "$("$program" --version)" = "qel $(field Version)" ] || fail "packaged qel --version"
gzip -t "$work/root/usr/share/man/man1/qel.1.gz" || fail "man page is not gzip"

if command -v lintian >/dev/null; then
  # Errors fail the test; warnings are shown.
  lintian --fail-on error --allow-root "$deb" >"$work/lintian.out" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.out")"
  cat "$work/lintian.out"
else
  fail "lintian is not installed"
fi
exit $status
