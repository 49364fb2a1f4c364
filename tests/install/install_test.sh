#!/usr/bin/env bash
# cmake --install into a temporary prefix and under DESTDIR: exactly the expected files, an
# installed program that runs, a man page that man finds, and a bash completion that works.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

expected="bin/qel
share/bash-completion/completions/qel
share/doc/qel/COPYING
share/doc/qel/QEL.DOC
share/doc/qel/README.md
share/man/man1/qel.1
share/zsh/vendor-completions/_qel"

files_under() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
got=$(files_under "$work/prefix")
[ "$got" = "$expected" ] || fail "files under --prefix:"$'\n'"$got"

DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/qel >/dev/null
got=$(files_under "$work/stage/opt/qel")
[ "$got" = "$expected" ] || fail "files under DESTDIR/opt/qel:"$'\n'"$got"
[ "$(files_under "$work/stage" | grep -vc '^opt/qel/')" = 0 ] || fail "files outside the prefix"
[ -x "$work/stage/opt/qel/bin/qel" ] || fail "bin/qel is not executable"

version=$("$work/prefix/bin/qel" --version)
[[ $version =~ ^qel\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "installed qel --version: $version"

if command -v man >/dev/null; then
  page=$(MANPATH="$work/prefix/share/man" man -w qel) || true
  [ "$page" = "$work/prefix/share/man/man1/qel.1" ] || fail "man -w qel: $page"
fi

# The installed bash completion, called as bash calls it.
replies=$(bash -c '
  source "$1"
  for line in "qel --ty" "qel --types=gif,t" "qel -" "qel --js"; do
    COMP_LINE=$line COMP_POINT=${#line} COMPREPLY=()
    read -ra COMP_WORDS <<<"$line"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _qel
    printf "%s|" "$line" "${COMPREPLY[@]}"
    echo
  done' _ "$work/prefix/share/bash-completion/completions/qel")
want="qel --ty|--types=|
qel --types=gif,t|gif,tga|gif,tif|
qel -|-t|-g|-b|-x|-j|-i|-c|-f|-l|-p|-h|-2|-?|
qel --js|--json|"
[ "$replies" = "$want" ] || fail "bash completion:"$'\n'"$replies"

if command -v zsh >/dev/null; then
  zsh -n "$work/prefix/share/zsh/vendor-completions/_qel" || fail "zsh completion does not parse"
fi
exit $status
