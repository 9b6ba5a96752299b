#!/usr/bin/env bash
# Profiles in ~/.config/voxline/config: `voxline NAME` opens the profile's device (as a
# console, which its device makes it) at its speed with [default] under it, the command line wins over both, the program's own start
# (--com1) is untouched by the file, and a bad line stops the start that would use it.
. "$(dirname "$0")/lib.sh" "$1"

home="$VOX_DIR/home"
mkdir -p "$home/.config/voxline"
cat > "$home/.config/voxline/config" <<EOF
; the bench
[default]
timestamps = yes

[bench]
device = $VOX_DIR/com1
baud = 57600
map = INLCRNL
emulation = tty

[broken]
device = $VOX_DIR/com1
bauds = 9600
EOF

speed_is() { stty -F "$VOX_DIR/com1" 2>/dev/null | grep -q "speed $1 baud"; }
wait_speed() { vox_wait_until "the line never ran at $1 baud: $(stty -F "$VOX_DIR/com1" 2>&1 | head -1)" speed_is "$1"; }

# The program with HOME on the test's directory, as a user starts it.
start_with_home() {
  rm -f "$VOX_DIR/exit"
  tmux -f /dev/null new-session -d -s "$VOX_SESSION" -x 80 -y 25 \
    "cd '$VOX_DIR/work' && HOME='$home' LANG=C.UTF-8 '$VOX_BIN' $*; echo \$? > '$VOX_DIR/exit'; sleep 600"
}

# Outside tmux: what a start prints and its exit status.
run_direct() { HOME="$home" "$VOX_BIN" "$@" >"$VOX_DIR/out" 2>"$VOX_DIR/err"; echo $? >"$VOX_DIR/rc"; }
expect_output() {  # stdout, stderr, exit status
  [ "$(cat "$VOX_DIR/out")" = "$1" ] || vox_fail "stdout: $(cat "$VOX_DIR/out")"
  [ "$(cat "$VOX_DIR/err")" = "$2" ] || vox_fail "stderr: $(cat "$VOX_DIR/err")"
  [ "$(cat "$VOX_DIR/rc")" = "$3" ] || vox_fail "exit status $(cat "$VOX_DIR/rc")"
}

# The profile's device at the profile's speed, with the times of [default] and the
# profile's map (a lone LF starts a new line).
vox_pty_pair
start_with_home bench
vox_wait_screen "com1 57600 8N1  Ctrl-] ? help"
wait_speed 57600
vox_send 'first\nsecond\n'
stamped() { vox_screen | grep -qE "^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} $1"; }
vox_wait_until "no time of day before the received line" stamped second
vox_leave

# The command line wins over the profile.
vox_new_pair
start_with_home bench -b 38400
vox_wait_screen "com1 38400 8N1  Ctrl-] ? help"
wait_speed 38400
vox_leave

# The program's own start with the same file there: the stored 300 baud, no times.
vox_new_pair
start_with_home "--com1='$VOX_DIR/com1'"
vox_wait_screen "===Proceed ..."
wait_speed 300
vox_send 'plain\r\n'
vox_wait_screen "plain"
stamped plain && vox_fail "[default] reached the program's own start"
vox_leave

# A bad line stops the start that would use it, with its file and line; the others load.
run_direct broken
expect_output "" "voxline: ~/.config/voxline/config:13: unknown key 'bauds'
voxline: profile 'broken' not started: fix its lines above in ~/.config/voxline/config
Try 'voxline --help'." 2
run_direct --list-profiles
expect_output "bench
broken" "voxline: ~/.config/voxline/config:13: unknown key 'bauds'" 0
run_direct --profile nowhere
expect_output "" "voxline: ~/.config/voxline/config:13: unknown key 'bauds'
voxline: no profile 'nowhere' in ~/.config/voxline/config
Try 'voxline --help'." 2
# Reading the file made nothing in the working directory or beside the config.
[ -z "$(ls -A "$VOX_DIR/work" | grep -v '^voxline\.\(def\|key\)$')" ] || vox_fail "files left in the working directory: $(ls -A "$VOX_DIR/work")"
[ "$(ls -A "$home/.config/voxline")" = config ] || vox_fail "files beside the config: $(ls -A "$home/.config/voxline")"

vox_pass
