#!/usr/bin/env bash
# Where the state files go. A console (the device alone) keeps voxline.def in
# ~/.config/voxline (made 0700) when Alt-F makes the defaults permanent, and adds nothing to
# the directory it was started in; --com1 keeps them in the start directory as always. A
# console whose directory cannot be made says so on its first line and writes nothing.
. "$(dirname "$0")/lib.sh" "$1"

home="$VOX_DIR/home"
mkdir -p "$home"

# The program with HOME on the test's directory, as a user starts it.
start_with_home() {
  rm -f "$VOX_DIR/exit"
  tmux -f /dev/null new-session -d -s "$VOX_SESSION" -x 80 -y 25 \
    "cd '$VOX_DIR/work' && HOME='$home' LANG=C.UTF-8 $* '$VOX_BIN' $VOX_ARGS; echo \$? > '$VOX_DIR/exit'; sleep 600"
}

# Alt-F: echo on (the fifth value), Enter over the other 28, accepted and made permanent.
echo_on_for_good() {
  vox_keys M-f
  vox_wait_screen "*** Enter new values"
  vox_keys Enter Enter Enter Enter
  vox_type y
  for _ in $(seq 25); do vox_keys Enter; done
  vox_wait_screen "*** New values ok (y/n)?"
  vox_type y
  vox_wait_screen "*** Make these changes permanent (y/n)?"
  vox_type y
}

files_in() { (cd "$1" && find . -mindepth 1 | sort | tr '\n' ' '); }

# 1. The console: nothing at start, voxline.def in the program's directory once saved.
vox_pty_pair
VOX_ARGS="'$VOX_DIR/com1'" start_with_home
vox_wait_screen "com1 115200 8N1  Ctrl-] ? help"
echo_on_for_good
vox_wait_until "no voxline.def in ~/.config/voxline" test -f "$home/.config/voxline/voxline.def"
grep -qF '"Echo","y"' "$home/.config/voxline/voxline.def" || vox_fail "echo not written: $(cat "$home/.config/voxline/voxline.def")"
[ "$(stat -c %a "$home/.config/voxline")" = 700 ] || vox_fail "~/.config/voxline is not private: $(stat -c %a "$home/.config/voxline")"
vox_leave
[ -z "$(files_in "$VOX_DIR/work")" ] || vox_fail "the console left in its start directory: $(files_in "$VOX_DIR/work")"
echo "  console: ~/.config/voxline holds $(files_in "$home/.config/voxline"), the start directory nothing"

# 2. The console again reads what it saved there.
vox_new_pair
VOX_ARGS="'$VOX_DIR/com1'" start_with_home
vox_wait_screen "com1 115200 8N1  Ctrl-] ? help"
vox_type 'echoed here'
vox_wait_screen "echoed here"
vox_leave
[ -z "$(files_in "$VOX_DIR/work")" ] || vox_fail "the console left in its start directory: $(files_in "$VOX_DIR/work")"

# 3. --com1: the start directory, as always; the program's directory is not touched.
vox_new_pair
before=$(files_in "$home")
VOX_ARGS="--com1='$VOX_DIR/com1'" start_with_home
vox_wait_screen "===Proceed ..."
echo_on_for_good
vox_wait_screen "===Proceed ..."
vox_leave
grep -qF '"Echo","y"' "$VOX_DIR/work/voxline.def" || vox_fail "--com1 wrote no voxline.def in the start directory"
[ "$(files_in "$VOX_DIR/work")" = "./voxline.def ./voxline.key " ] || vox_fail "--com1 left: $(files_in "$VOX_DIR/work")"
[ "$(files_in "$home")" = "$before" ] || vox_fail "--com1 changed the home directory: $(files_in "$home")"
echo "  --com1: the start directory holds $(files_in "$VOX_DIR/work")"

# 4. A console whose directory cannot be made: one line says so, nothing is written.
vox_new_pair
rm -f "$VOX_DIR/work/"*
: > "$VOX_DIR/not-a-dir"
VOX_ARGS="'$VOX_DIR/com1'" start_with_home "HOME='$VOX_DIR/not-a-dir'"
vox_wait_screen "*** Settings are not saved: ~/.config/voxline: Not a directory"
vox_leave
[ -z "$(files_in "$VOX_DIR/work")" ] || vox_fail "the console left in its start directory: $(files_in "$VOX_DIR/work")"
vox_pass
