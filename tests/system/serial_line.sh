#!/usr/bin/env bash
# A modern serial console: the line's speed and framing from the command line, Alt-F with a five-digit speed, a speed the device refuses, the
# maps, and the session log with and without times.
. "$(dirname "$0")/lib.sh" "$1"

speed_is() { stty -F "$VOX_DIR/com1" 2>/dev/null | grep -q "speed $1 baud"; }
wait_speed() { vox_wait_until "the line never ran at $1 baud: $(stty -F "$VOX_DIR/com1" 2>&1 | head -1)" speed_is "$1"; }

# voxline --com1=PTY -b 115200 --frame 8N1; the defaults file keeps the built-in 300.
# (The device alone is a console: tests/system/console.sh.)
vox_pty_pair
vox_start -b 115200 --frame 8N1
vox_wait_screen "===Proceed ..."
wait_speed 115200
grep -q '"Baud rate","300"' "$VOX_DIR/work/voxline.def" || vox_fail "the run's speed went into voxline.def"

# Alt-F with 19200 typed (five characters), applied for this run only.
vox_keys M-f
vox_wait_screen "*** Enter new values"
vox_type 19200; vox_keys Enter
for _ in $(seq 2 29); do vox_keys Enter; done
vox_wait_screen "*** New values ok (y/n)?"
vox_type y
vox_wait_screen "*** Make these changes permanent (y/n)?"
vox_type n
vox_wait_screen "===Proceed ..."
wait_speed 19200
vox_leave

# A speed the line cannot take (a pty takes any the open specification allows, so one
# past 4000000 here) is the existing message, and the line stays as it was.
vox_new_pair
vox_start -b 115200
vox_wait_screen "===Proceed ..."
vox_keys M-f
vox_wait_screen "*** Enter new values"
vox_type 5000000; vox_keys Enter
for _ in $(seq 2 29); do vox_keys Enter; done
vox_wait_screen "*** New values ok (y/n)?"
vox_type y
vox_wait_screen "*** Make these changes permanent (y/n)?"
vox_type n
vox_wait_screen "*** Invalid communications parameters. Try again."
vox_keys Escape
sleep 0.3  # longer than the terminal's Alt delay: a lone ESC
vox_keys Enter
vox_wait_screen "*** New values ok (y/n)?"
vox_type n
vox_wait_screen "===Proceed ..."
speed_is 115200 || vox_fail "the line did not stay at 115200"
vox_leave

# --map INLCRNL,OBSDEL: lines ended by LF alone show one under the other; Backspace sends
# DEL. The log keeps the bytes as sent, and with times every line starts with one.
vox_new_pair
vox_start -b 115200 --map INLCRNL,OBSDEL --log "'$VOX_DIR/plain.log'"
vox_wait_screen "===Proceed ..."
vox_send 'first line\nsecond line\n'
vox_wait_screen "second line"
vox_screen | grep -q "^first line *$" || vox_fail "INLCRNL: the lines ran together"
vox_screen | grep -q "^second line " || vox_fail "INLCRNL: the second line is not on its own row"
vox_keys BSpace
vox_wait_until "Backspace did not send DEL" grep -q $'\x7f' "$VOX_DIR/received"
grep -q $'\x08' "$VOX_DIR/received" && vox_fail "OBSDEL: BS was sent too"
vox_leave
printf 'first line\nsecond line\n' | cmp - "$VOX_DIR/plain.log" || vox_fail "the log differs from the bytes sent"

vox_new_pair
vox_start -b 115200 --log "'$VOX_DIR/stamped.log'" --log-timestamps
vox_wait_screen "===Proceed ..."
vox_send 'one\r\ntwo\r\n'
vox_wait_screen "two"
vox_leave
[ "$(wc -l < "$VOX_DIR/stamped.log")" = 2 ] || vox_fail "the stamped log has not two lines"
grep -Evq '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} ' "$VOX_DIR/stamped.log" &&
  vox_fail "a logged line without its time: $(cat -A "$VOX_DIR/stamped.log")"
sed -E 's/^[^ ]+ //' "$VOX_DIR/stamped.log" | cmp - <(printf 'one\r\ntwo\r\n') || vox_fail "the stamped log's bytes differ"

# A log that cannot be opened is refused before the screen is taken.
out=$("$VOX_BIN" --com1=/dev/null --log /nonexistent-dir/x.log 2>&1 </dev/null)
[ $? -ne 0 ] && echo "$out" | grep -q "cannot open the log file /nonexistent-dir/x.log" ||
  vox_fail "an unopenable log was not refused: $out"
vox_pass
