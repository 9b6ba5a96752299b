#!/usr/bin/env bash
# Installing as the README says, from a fresh copy of the sources: `bash scripts/run.sh`
# (given --version, so the program it starts ends at once), then `cmake --install
# build-run`, then `cd build-run && cpack -G DEB`. The program, its man page and its bash
# completion land under the prefix, the package unpacks to a root from which the program
# runs, the man page renders and the completion completes. The program given to the test is not used: the point is the README's own build.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d /tmp/voxline-install-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# grep -q ends as soon as it has its line, and with pipefail the writer killed by SIGPIPE
# would fail the pipeline: read whole outputs first.
has() { grep -qF -- "$2" <<<"$1"; }

# The sources as a checkout has them: no build directory of anyone's.
mkdir "$tmp/src"
tar -C "$top" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tmp/src" -xf -
cd "$tmp/src"

out=$(bash scripts/run.sh --version 2>&1) || fail "scripts/run.sh failed: $out"
has "$out" "VOXLINE III" || fail "the program run.sh built gives no version: $out"

# DESTDIR keeps the README's command as it is and puts its /usr/local under the test's root.
out=$(DESTDIR="$tmp/dest" cmake --install build-run 2>&1) || fail "cmake --install build-run failed: $out"
prefix="$tmp/dest/usr/local"
[ -x "$prefix/bin/voxline" ] || fail "no program under the prefix"
man_page=$(ls "$prefix"/share/man/man1/voxline.1* 2>/dev/null | head -1)
[ -n "$man_page" ] || fail "no man page under the prefix"
has "$("$prefix/bin/voxline" --version)" "VOXLINE III" || fail "installed program gives no version"
completion=$prefix/share/bash-completion/completions/voxline
[ -f "$completion" ] || fail "no bash completion under the prefix"
# The installed completion, loaded as bash-completion loads it, completes an option.
has "$(PATH="$prefix/bin:$PATH" bash --norc -c '. "$1"; complete -p voxline; COMP_WORDS=(voxline --emu); COMP_CWORD=1; _voxline; echo "${COMPREPLY[*]}"' _ "$completion")" \
  "--emulation" || fail "the installed bash completion does not complete --emu"
has "$(MANWIDTH=80 man -l "$man_page" 2>/dev/null)" "--baud" || fail "man page does not render its options"
# The terminal description goes with it and compiles as the README says.
[ -f "$prefix/share/voxline/voxline.ti" ] || fail "no terminal description under the prefix"
tic -x -o "$tmp/terminfo" "$prefix/share/voxline/voxline.ti" 2>&1 || fail "tic refused the installed voxline.ti"
[ -f "$tmp/terminfo/v/voxline" ] || fail "tic made no voxline entry"

(cd build-run && cpack -G DEB >/dev/null 2>&1) || fail "cpack could not make the package"
deb=$(ls build-run/voxline_*.deb | head -1)
[ -n "$deb" ] || fail "no .deb made"
has "$(dpkg-deb -I "$deb")" "Package: voxline" || fail "package has no name"
dpkg-deb -x "$deb" "$tmp/root"
has "$("$tmp/root/usr/bin/voxline" --version)" "VOXLINE III" || fail "packaged program does not run"
if command -v file >/dev/null; then
  has "$(file "$tmp/root/usr/bin/voxline")" "not stripped" && fail "packaged program is not stripped"
fi
[ -f "$tmp/root/usr/share/man/man1/voxline.1" ] || [ -f "$tmp/root/usr/share/man/man1/voxline.1.gz" ] \
  || fail "package has no man page"
[ -f "$tmp/root/usr/share/bash-completion/completions/voxline" ] || fail "package has no bash completion"
[ -f "$tmp/root/usr/share/voxline/voxline.ti" ] || fail "package has no terminal description"
echo "PASS install"
