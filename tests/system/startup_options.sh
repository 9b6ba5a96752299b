#!/usr/bin/env bash
# The command line's options after start-up went through a restart (stored data bits that
# no line takes, so the defaults file is made afresh and start-up goes on): with
# --no-zmodem-autostart sz's offer stays text on the screen and nothing is received, and
# --map OCRLF still makes Enter send LF. What a killed save left beside voxline.def is gone
# by then; the user's own dotfile is not.
. "$(dirname "$0")/lib.sh" "$1"
. "$(dirname "$0")/lib_transfer.sh"
VOX_TIMEOUT=20

# A first run makes the defaults file; then its data bits become ones no line takes.
vox_pty_pair
vox_start
vox_wait_screen "===Proceed ..."
vox_leave
sed -i 's/"Data bits","7"/"Data bits","9"/' "$VOX_DIR/work/voxline.def"
grep -qF '"Data bits","9"' "$VOX_DIR/work/voxline.def" || vox_fail "no data bits to change"
# A save killed before its rename, by a program that is gone, and a file of the user's.
sh -c 'exit 0' & gone=$!
wait $gone
echo half > "$VOX_DIR/work/.voxline.def.tmp$gone-1"
echo mine > "$VOX_DIR/work/.voxline.def.notes"

vox_new_pair
vox_start --no-zmodem-autostart --map OCRLF
vox_wait_screen "===Proceed ..."
grep -qF '"Data bits","7"' "$VOX_DIR/work/voxline.def" || vox_fail "the defaults file was not made afresh"
[ ! -e "$VOX_DIR/work/.voxline.def.tmp$gone-1" ] || vox_fail "the killed save's temporary is still there"
[ "$(cat "$VOX_DIR/work/.voxline.def.notes")" = mine ] || vox_fail "the user's dotfile was touched"

head -c 3000 /dev/urandom > "$VOX_DIR/offer.bin"
run_peer "$VOX_DIR" "timeout 8 sz offer.bin"
vox_wait_screen "B00000000000000"  # sz's offer, shown as text
peer_done "sz"
vox_take_peer
vox_screen_has "===RECEIVE" && vox_fail "a ZMODEM receive started"
[ ! -e "$VOX_DIR/work/offer.bin" ] || vox_fail "the offered file was received"

: > "$VOX_DIR/received"
vox_keys Enter
vox_wait_until "Enter did not send LF" sh -c "[ \"\$(od -An -tx1 '$VOX_DIR/received' | tr -d ' ')\" = 0a ]"
vox_leave
vox_pass
