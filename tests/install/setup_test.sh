#!/usr/bin/env bash
# The set-up script against stand-ins for apt-get, apt-cache, dpkg-query, sudo, id and cmake
# on PATH (nothing is really installed or built): it asks about exactly the packages of
# .ci/packages, updates the lists before it installs, names what it installs before it does,
# passes over a package apt does not offer (an error under CI), installs only what is
# missing, uses sudo only when not root, and runs the release workflow every time; run
# again, it installs nothing and still builds and tests. CI installs through the same script.
#
# Usage: setup_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' \
  "$source_dir/.ci/packages")
[ "${#packages[@]}" -gt 10 ] || fail "read only ${#packages[@]} packages from .ci/packages"

# The stand-ins log each call to $work/log; dpkg-query answers from $work/installed, apt-cache
# offers every package but those in $work/unoffered, apt-get install adds to $work/installed.
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
echo "dpkg-query ${*: -1}" >>"$QEL_FAKE/log"
grep -qx -- "${*: -1}" "$QEL_FAKE/installed" || exit 1
printf installed
EOF
cat >"$work/bin/apt-cache" <<'EOF'
#!/usr/bin/env bash
! grep -qx -- "${*: -1}" "$QEL_FAKE/unoffered"
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $* (uid $(id -u))" >>"$QEL_FAKE/log"
if [ "$1" = install ]; then
  for arg in "${@:2}"; do
    case "$arg" in -*) ;; *) echo "$arg" >>"$QEL_FAKE/installed" ;; esac
  done
fi
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
echo "sudo $1" >>"$QEL_FAKE/log"
QEL_FAKE_UID=0 exec "$@"
EOF
cat >"$work/bin/id" <<'EOF'
#!/usr/bin/env bash
echo "$QEL_FAKE_UID"
EOF
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $* (in $PWD)" >>"$QEL_FAKE/log"
EOF
chmod +x "$work"/bin/*

# One case a line: who runs it, the packages not installed at first, those apt does not offer.
# Each case runs the script twice.
cases=(
  "user ${packages[0]} ${packages[3]} zsh|zsh"
  "root ${packages[1]}|"
  "user |"
)
for case in "${cases[@]}"; do
  read -r who absent <<<"${case%|*}"
  read -ra absent <<<"$absent"
  unoffered=${case#*|}
  uid=1000
  [ "$who" = root ] && uid=0
  printf '%s\n' "${packages[@]}" | grep -vxF -f <(printf '%s\n' "${absent[@]}" "") \
    >"$work/installed" || true
  printf '%s\n' "$unoffered" >"$work/unoffered"
  for run in 1 2; do
    : >"$work/log"
    out=$(cd "$work" && CI="" QEL_FAKE="$work" QEL_FAKE_UID=$uid PATH="$work/bin:$PATH" \
      "$source_dir/setup" </dev/null 2>&1) || fail "$who, run $run: exit status $?: $out"
    log=$(cat "$work/log")
    what="$who missing ${absent[*]:-nothing}, run $run"

    asked=$(grep '^dpkg-query ' "$work/log" | cut -d' ' -f2)
    [ "$asked" = "$(printf '%s\n' "${packages[@]}")" ] ||
      fail "$what: asked dpkg-query about other packages than .ci/packages:"$'\n'"$asked"
    if [ "$(grep -c '^cmake ' <<<"$log")" -ne 1 ] ||
      ! grep -qx "cmake --workflow --preset release (in $source_dir)" <<<"$log"; then
      fail "$what: did not run the release workflow once in the source:"$'\n'"$log"
    fi

    to_install=()
    if [ "$run" -eq 1 ]; then
      for package in "${absent[@]}"; do
        [[ " $unoffered " == *" $package "* ]] || to_install+=("$package")
      done
    fi
    if [ "${#to_install[@]}" -gt 0 ]; then
      expected="apt-get update (uid 0)"$'\n'"apt-get install -y --no-install-recommends ${to_install[*]} (uid 0)"
      [ "$(grep '^apt-get' <<<"$log")" = "$expected" ] ||
        fail "$what: apt-get calls were"$'\n'"$(grep '^apt-get' <<<"$log")"
      grep -qx "setup: installing ${to_install[*]}" <<<"$out" ||
        fail "$what: did not say what it installs:"$'\n'"$out"
      [ "$(grep -n 'setup: installing' <<<"$out" | cut -d: -f1)" -lt \
        "$(grep -n 'cmake' <<<"$out" | tail -1 | cut -d: -f1)" ] ||
        fail "$what: said what it installs only after the build"
    else
      grep -q '^apt-get install' <<<"$log" && fail "$what: installed although nothing was missing:"$'\n'"$log"
    fi
    nothing_missing=0
    if [ -z "$unoffered" ] && { [ "${#absent[@]}" -eq 0 ] || [ "$run" -eq 2 ]; }; then
      nothing_missing=1
    fi
    if [ "$nothing_missing" -eq 1 ]; then
      grep -q '^apt-get\|^sudo' <<<"$log" && fail "$what: called apt-get or sudo with nothing to do"
    fi
    if [ "$who" = root ]; then
      grep -q '^sudo' <<<"$log" && fail "$what: used sudo as root"
    fi
    for package in $unoffered; do
      grep -q "does not offer $package; passed over" <<<"$out" ||
        fail "$what: no note that $package is not offered:"$'\n'"$out"
    done
  done
done

# Under CI a package the system does not offer is an error, not a note.
printf '%s\n' "${packages[@]}" | grep -vx zsh >"$work/installed" || true
echo zsh >"$work/unoffered"
: >"$work/log"
if out=$(cd "$work" && CI=true QEL_FAKE="$work" QEL_FAKE_UID=0 PATH="$work/bin:$PATH" \
  "$source_dir/setup" </dev/null 2>&1); then
  fail "under CI, a package not offered passed: $out"
fi
grep -q 'not offered: zsh' <<<"$out" || fail "under CI, no line names zsh as not offered: $out"
grep -q '^cmake ' "$work/log" && fail "under CI, built although a package was not offered"

# CI installs through the same script (and so from the same list), naming no package itself.
ci="$source_dir/.ci/run"
grep -qx '\./setup' "$ci" || fail ".ci/run does not install, build and test through ./setup"
grep -q 'apt-get' "$ci" && fail ".ci/run calls apt-get itself"
for package in libarchive-dev libgtest-dev mandoc; do
  grep -qw -- "$package" "$ci" && fail ".ci/run names the package $package"
done

[ "$failures" -eq 0 ] || exit 1
echo "setup script: all cases passed"
