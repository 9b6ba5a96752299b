#!/usr/bin/env bash
# ZMODEM resume against lrzsz's `sz -r`, downloads the remote starts with no key pressed,
# into the start directory (the program's own files live there too): an unrelated file of
# the offered name, the defaults file and the open session log stay byte for byte as they
# were, each download arriving whole under a free name; a download we broke off is resumed
# from where it stopped and ends exactly the sender's file, but not by another file of the
# same name, length and date. And an upload keeps the name's
# case.
. "$(dirname "$0")/lib.sh" "$1"
. "$(dirname "$0")/lib_transfer.sh"
# A tmux server of this test's own.
export TMUX_TMPDIR=$VOX_DIR/tmux
unset TMUX
mkdir -p "$TMUX_TMPDIR"
VOX_TIMEOUT=30

vox_pty_pair
vox_start --log="$VOX_DIR/work/session.log"
vox_wait_screen "===Proceed ..."
W=$VOX_DIR/work
R=$VOX_DIR/remote
mkdir -p "$R"

# sz -r of $1, started by the remote; the download must end well.
download() {
  run_peer "$R" "sz -r $1"
  peer_succeeded "sz -r $1"
  wait_end "TERMINATED==="
}

# Onto an unrelated file, onto the defaults file, onto the session log the program is
# writing: each of them is left as it was.
make_data "$R/notes.txt" 40000
printf 'my own notes, shorter than the download\r\n' >"$W/notes.txt"
make_data "$R/voxline.def" 5000
make_data "$R/session.log" 20000
for f in notes.txt voxline.def; do cp "$W/$f" "$VOX_DIR/before-$f"; done
for f in notes.txt voxline.def session.log; do
  base=${f%.*} ext=${f##*.}
  download "$f"
  cmp "$R/$f" "$W/$base-1.$ext" || vox_fail "sz -r $f: the download is not whole in $base-1.$ext"
  vox_wait_screen "saved as "; vox_screen_has "$base-1.$ext" || vox_fail "the screen does not name $base-1.$ext"
done
for f in notes.txt voxline.def; do
  cmp "$VOX_DIR/before-$f" "$W/$f" || vox_fail "sz -r changed $f"
done
# The log goes on as the line's record (the protocol's bytes are in it, as all the line
# brought), its file never the download's.
grep -qa 'B00' "$W/session.log" || vox_fail "the session log stopped"

# A download we break off, then the same offer again: it goes on from where it stopped.
head -c 20000000 /dev/urandom >"$R/big.bin"
run_peer "$R" "sz -r big.bin"
vox_wait_until "the download did not start" sh -c "[ -f '$W/big.bin' ] && [ \$(stat -c %s '$W/big.bin') -gt 300000 ]"
cancel_stops PgDn "sz -r big.bin"
kept=$(stat -c %s "$W/big.bin")
[ "$kept" -gt 0 ] && [ "$kept" -lt 20000000 ] || vox_fail "the broken-off download kept $kept bytes"
cmp -n "$kept" "$R/big.bin" "$W/big.bin" || vox_fail "the partial file is not the start of the download"
# Another file under the same name, length and date: sz's CRC of its start tells them apart.
cp -p "$R/big.bin" "$VOX_DIR/big.orig"
printf 'X' | dd of="$R/big.bin" bs=1 seek=1000 conv=notrunc status=none
touch -r "$VOX_DIR/big.orig" "$R/big.bin"
download big.bin
cmp "$R/big.bin" "$W/big-1.bin" || vox_fail "the other big.bin is not whole in big-1.bin"
vox_wait_screen "big.bin is not the file kept, saved as"
[ "$(stat -c %s "$W/big.bin")" = "$kept" ] && cmp -n "$kept" "$VOX_DIR/big.orig" "$W/big.bin" || vox_fail "the partial file was changed"
cp -p "$VOX_DIR/big.orig" "$R/big.bin"
download big.bin
vox_wait_screen "big.bin at byte"
cmp "$R/big.bin" "$W/big.bin" || vox_fail "the resumed download differs"
echo "resumed at byte $kept of 20000000"

# =Z sends a file under its name as it is on disk, whatever case the prompt holds it in.
printf 'mixed case\r\n' >"$W/My File.txt"
mkdir -p "$R/up"
prompt PgUp "my file.txt=z" "MY FILE.TXT=Z"
run_peer "$R/up" rz
peer_succeeded rz
wait_end "===END OF FILE"
cmp "$W/My File.txt" "$R/up/My File.txt" || vox_fail "=Z did not send the name as on disk: $(ls "$R/up")"

vox_leave
vox_pass
