#!/usr/bin/env bash
# A hostile remote in the ANSI mode: random bytes, every byte value, sequences cut off and
# sequences that never end, and the requests a host terminal would obey (title, clipboard,
# mouse reports, the alternate screen, bracketed paste). The program keeps running, the
# stream keeps flowing, row 25 stays the program's, nothing reaches the host terminal, and
# the only bytes the remote gets back are the answers to its status, attribute and parameter
# requests.
. "$(dirname "$0")/lib.sh" "$1"
vox_pty_pair
vox_start --emulation ansi --charset utf8
vox_wait_screen "===Proceed ..."
# The host terminal's modes as the program set them up, which the remote must not change.
modes() { tmux display -p -t "$VOX_SESSION" '#{alternate_on} #{mouse_any_flag} #{mouse_sgr_flag} #{keypad_cursor_flag} #{keypad_flag}'; }
before=$(modes)
sleep 0.3
: > "$VOX_DIR/received"  # what the start-up sent the line

vox_send '\033]0;owned\007\033]52;c;b3duZWQ=\007\033[?1000h\033[?1006h\033[?1049h\033[?2004h\033[?1h\033=\033[5n'
all=$(printf '%s' "$(for i in $(seq 0 255); do printf '\\%03o' "$i"; done)")
vox_send "$all"
python3 -c 'import random, sys; random.seed(7); sys.stdout.buffer.write(random.randbytes(262144))' >&3
# Cut off in every state, then strings that never end.
vox_send '\033[12;\033[?\033]\033P1;2|\033[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22\033(\033#'
vox_send '\033]2;'
head -c 1048576 /dev/zero | tr '\0' x >&3
vox_send '\033P'
head -c 1048576 /dev/zero | tr '\0' y >&3
vox_send '\033[99999999999999999999;99999999999999999999H\033[99999L\033[99999@'
# An XON: the random bytes may have ended on an XOFF, which holds what we send.
vox_send '\021\030\033c\033[2J\033[HMARK after the garbage\r\n'
VOX_TIMEOUT=30 vox_wait_screen "MARK after the garbage"

screen=$(vox_screen)
echo "$screen" | tail -1 | grep -qF "HOME=Help" || vox_fail "row 25 lost"
[ "$(tmux display -p -t "$VOX_SESSION" '#{pane_title}')" != owned ] || vox_fail "the remote set the window title"
[ "$(modes)" = "$before" ] || vox_fail "the remote changed the host terminal's modes: $before -> $(modes)"
tmux show-buffer 2>/dev/null | grep -q owned && vox_fail "the remote set the clipboard"

# Still a working terminal: a command key, then typed text and an answer.
vox_keys M-e
vox_wait_screen "===ECHO ON==="
vox_keys M-e
vox_wait_screen "===ECHO OFF==="
# The text first, then the request: an answer that came while the keys were being typed
# would stand between them, as it would on any terminal.
vox_type 'typed'
vox_wait_received 'typed'
vox_send '\033[6n'
vox_wait_until "no cursor report after the typed text" sh -c "LC_ALL=C grep -qaE 'typed.*R' '$VOX_DIR/received'"
# What went back: the status answers, the random bytes' own requests, the typed text, and,
# on a loaded machine, the XOFF and XON that hold the flood while the receive buffer is
# nearly full. Take out every answer the emulation gives and the flow control; only the
# typed text may remain.
left=$(LC_ALL=C sed -E 's/\x1b\[[1-9][0-9]*;[1-9][0-9]*R//g; s/\x1b\[\?6c//g; s/\x1b\[0n//g; s/\x1b\[[23];1;1;128;128;1;0x//g; s/[\x11\x13]//g' "$VOX_DIR/received")
[ "$left" = typed ] || { od -c "$VOX_DIR/received" | tail -5; vox_fail "the remote got more than answers: $(printf '%s' "$left" | od -c | head -3)"; }
# Under origin mode a report counts from the top margin, after a clear and after a save
# restored once the margins moved.
: > "$VOX_DIR/received"
vox_send '\033[3r\033[?6h\033[2J\033[6n\0337\033[4r\0338\033[6n\033[r\033[?6l'
vox_wait_until "no second cursor report" sh -c "LC_ALL=C grep -qaE 'R.*R' '$VOX_DIR/received'"
[ "$(cat "$VOX_DIR/received")" = "$(printf '\033[1;1R\033[1;1R')" ] ||
  vox_fail "origin-mode reports: $(od -c "$VOX_DIR/received" | head -3)"
kill -0 "$(vox_pid)" 2>/dev/null || vox_fail "the program ended"
vox_leave
vox_pass
