#!/usr/bin/env bash
# Installing: `cmake --install` puts the program and its man page under a prefix, the
# Debian package made by cpack unpacks to a root from which the program runs, and the man
# page renders.
set -euo pipefail
bin=$(readlink -f "${1:?usage: install.sh path/to/voxline}")
build=$(dirname "$bin")
tmp=$(mktemp -d /tmp/voxline-install-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# grep -q ends as soon as it has its line, and with pipefail the writer killed by SIGPIPE
# would fail the pipeline: read whole outputs first.
has() { grep -qF -- "$2" <<<"$1"; }

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
[ -x "$tmp/prefix/bin/voxline" ] || fail "no program under the prefix"
man_page=$(ls "$tmp"/prefix/share/man/man1/voxline.1* 2>/dev/null | head -1)
[ -n "$man_page" ] || fail "no man page under the prefix"
has "$("$tmp/prefix/bin/voxline" --version)" "VOXLINE III" || fail "installed program gives no version"
has "$(MANWIDTH=80 man -l "$man_page" 2>/dev/null)" "--baud" || fail "man page does not render its options"

(cd "$build" && cpack -G DEB -B "$tmp/pkg" >/dev/null 2>&1) || fail "cpack could not make the package"
deb=$(ls "$tmp"/pkg/voxline_*.deb | head -1)
[ -n "$deb" ] || fail "no .deb made"
has "$(dpkg-deb -I "$deb")" "Package: voxline" || fail "package has no name"
dpkg-deb -x "$deb" "$tmp/root"
has "$("$tmp/root/usr/bin/voxline" --version)" "VOXLINE III" || fail "packaged program does not run"
if command -v file >/dev/null; then
  has "$(file "$tmp/root/usr/bin/voxline")" "not stripped" && fail "packaged program is not stripped"
fi
[ -f "$tmp/root/usr/share/man/man1/voxline.1" ] || [ -f "$tmp/root/usr/share/man/man1/voxline.1.gz" ] \
  || fail "package has no man page"
echo "PASS install"
