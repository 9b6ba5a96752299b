#!/usr/bin/env bash
# The device alone: a console. 115200 8N1 read back from the device, not one byte at the
# far end before a key is pressed, F1, PgDn and typed e-acute at the far end as a modern
# terminal sends them (read with od), row 25 saying where the line goes. Then a shell on
# the far end against the same shell in a reference pane: its prompt, less paged with PgDn
# and PgUp (Home and End too), od showing what F1 and e-acute sent. Last, --com1 starts as it always has.
. "$(dirname "$0")/lib.sh" "$1"
. "$(dirname "$0")/lib_remote.sh"
for p in less od stty; do command -v $p > /dev/null || { echo "SKIP: $p is not installed"; exit 0; }; done

# 1. The far end is this test, reading everything into $VOX_DIR/received.
vox_pty_pair
vox_start_modem "'$VOX_DIR/com1'"
vox_wait_screen "com1 115200 8N1  Ctrl-] ? help  keys: host"
settings=$(stty -F "$VOX_DIR/com1" -a)
for want in "speed 115200 baud" cs8 -parenb -cstopb -crtscts; do
  grep -qE -- "(^| )$want(;| |\$)" <<< "$settings" || vox_fail "the line is not 115200 8N1 without flow control: no '$want' in: $settings"
done
sleep 1
[ ! -s "$VOX_DIR/received" ] || vox_fail "bytes went out at open: $(od -An -tx1 "$VOX_DIR/received")"
vox_screen | head -24 | grep -q '[^ ]' && vox_fail "the console's screen is not blank at start"
vox_keys F1 NPage
vox_type "é"
vox_wait_until "F1, PgDn and e-acute did not arrive" sh -c "[ \$(stat -c %s '$VOX_DIR/received') -ge 9 ]"
got=$(od -An -tx1 "$VOX_DIR/received" | tr -s ' \n' ' ')
[ "$got" = " 1b 4f 50 1b 5b 36 7e c3 a9 " ] || vox_fail "the far end read$got"
# The commands are still there: Ctrl-] ? lists them, any key closes the list.
vox_keys C-] ?
vox_wait_screen "===VOXLINE III  EVERY COMMAND==="
vox_keys Escape
vox_wait_until "the list stayed up" sh -c "! tmux -S '$VOX_DIR/tmux.sock' capture-pane -p -t '$VOX_SESSION' | grep -qF 'EVERY COMMAND'"
[ "$(stat -c %s "$VOX_DIR/received")" = 9 ] || vox_fail "the prefix or the key that closed the list reached the far end"
vox_leave
echo "  far end: 115200 8N1, nothing at open, F1 PgDn e-acute as$got"

# 2. A shell on the far end, started once the program is up (so its first prompt is what
# the program shows, nothing sent to fetch it), against the same shell in a reference pane.
vox_new_pair
tmux kill-session -t "$VOX_SESSION" 2>/dev/null
kill "${VOX_PIDS[@]}" 2>/dev/null
exec 3>&-
VOX_PIDS=()
rm -f "$VOX_DIR/com1" "$VOX_DIR/peer"
mkdir -p "$VOX_DIR/work/rem" "$VOX_DIR/work/ref"
for d in rem ref; do seq -f 'line %g of a long file, with some text after the number' 1 200 > "$VOX_DIR/work/$d/long.txt"; done
shell="env PS1=\$ HISTFILE=/dev/null LANG=C.UTF-8 bash --norc --noprofile"
cat > "$VOX_DIR/remote.sh" <<SH
#!/bin/sh
stty rows 24 cols 80
while [ ! -e '$VOX_DIR/go' ]; do sleep 0.05; done
export TERM=xterm LINES=24 COLUMNS=80
cd '$VOX_DIR/work/rem'
exec $shell
SH
socat pty,raw,echo=0,link="$VOX_DIR/com1" EXEC:"sh $VOX_DIR/remote.sh",pty,setsid,ctty,stderr 2>"$VOX_DIR/socat.log" &
VOX_PIDS+=($!)
vox_wait_until "socat made no pty" test -e "$VOX_DIR/com1"
vox_start_modem "'$VOX_DIR/com1'"
vox_wait_screen "Ctrl-] ? help"
touch "$VOX_DIR/go"
vox_reference_start "cd rem/../ref && TERM=xterm $shell"
vox_wait_until "no shell prompt behind the program" vox_screen_has '$'
vox_settle
vox_match "the shell's first prompt"
press_both -l "less long.txt"; press_both Enter
vox_match "less: the first page"
press_both NPage; vox_match "less: PgDn"
press_both NPage; vox_match "less: PgDn again"
press_both PPage; vox_match "less: PgUp"
press_both q; vox_match "less: quit"
# Home and End as the far end's terminfo (xterm) has them, ESC O H and ESC O F once less
# has asked for the cursor keys' application mode; the reference pane's tmux sends its
# own ESC [ 1 ~ and ESC [ 4 ~, which that entry does not know, so ours is checked alone.
vox_type "less long.txt"; vox_keys Enter
vox_wait_screen "line 1 of a long file"
vox_keys End
vox_wait_screen "line 200 of a long file"
vox_keys Home
vox_wait_until "Home did not go back to the top" sh -c "tmux -S '$VOX_DIR/tmux.sock' capture-pane -p -t '$VOX_SESSION' | head -1 | grep -q '^line 1 of'"
vox_type q
press_both -l "clear; od -An -tx1"; press_both Enter
press_both F1; press_both -l "é"; press_both Enter; press_both C-d
vox_match "od: what F1 and e-acute sent"
vox_screen | grep -qF "1b 4f 50 c3 a9 0a" || vox_fail "od at the far end did not read ESC O P and C3 A9: $(vox_screen | head -5)"
echo "  $VOX_MATCHED of $VOX_COMPARED screens equal to the reference"
[ "$VOX_MATCHED" = "$VOX_COMPARED" ] || vox_fail "screens differ: $VOX_MISMATCHES"
vox_keys M-x
vox_wait_screen "Do you want to do this (y/n)?"
vox_type y
[ "$(vox_wait_exit)" = 0 ] || vox_fail "bad exit status"

# 3. --com1: the classic start, with its title, its help line and the modem init.
vox_new_pair
vox_start
vox_wait_screen "===Proceed ..."
vox_wait_screen "HOME=Help"
vox_screen_has "MAKE SURE THAT YOUR MODEM IS ON" || vox_fail "--com1 without the title"
vox_wait_until "--com1 sent no modem init at open" test -s "$VOX_DIR/received"
[ "$(tail -c1 "$VOX_DIR/received" | od -An -tx1 | tr -d ' ')" = 0d ] || vox_fail "the init did not end with CR"
vox_leave
vox_pass
