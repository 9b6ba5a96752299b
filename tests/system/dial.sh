#!/usr/bin/env bash
# Calls through the built-in modem behind the default COM1: Alt-H with no call ends at once;
# a manual dial from the
# directory reaches a loopback telnet server, Alt-H hangs up and the server sees its
# connection close; then Alt-Q redials a port that refuses (BUSY) until a server listens
# there, alarms, and hands the connection to the terminal.
VOX_TIMEOUT=${VOX_TIMEOUT:-30}
. "$(dirname "$0")/lib.sh" "$1"

# A loopback server on port $1 that greets with $2 after $3 seconds, keeps what it receives
# in $VOX_DIR/server$1, and notes in $VOX_DIR/closed$1 when its connection has closed.
serve() {
  local port=$1 greeting=$2 delay=${3:-0}
  : > "$VOX_DIR/server$port"
  printf '#!/bin/sh\nsleep %s\nprintf "%s"\ncat >> "%s"\necho closed > "%s"\n' "$delay" "$greeting" \
    "$VOX_DIR/server$port" "$VOX_DIR/closed$port" > "$VOX_DIR/serve$port.sh"
  socat TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr EXEC:"sh $VOX_DIR/serve$port.sh" 2>>"$VOX_DIR/server.log" &
  VOX_PIDS+=($!)
  vox_wait_until "the server on port $port did not listen" listening "$port"
}

# Asks the system rather than connecting: the server takes a single connection.
listening() { ss -ltnH "sport = :$1" | grep -q .; }

# A port nothing listens on.
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 30000))
    listening "$port" || { echo "$port"; return 0; }
  done
  vox_fail "no free loopback port"
}

manual_dial() {
  vox_keys M-d
  vox_wait_screen "Enter Dir. #:"
  vox_type m
  vox_keys Enter
  vox_wait_screen "Options: 1) Use Current  2) Use Default  3) Change (1/2/3 cr=Current)"
  vox_type 1
  vox_wait_screen "===DIAL PHONE # w/o Dial Command: (cr=Cancel)"
  vox_type "$1"
  vox_keys Enter
}

two_notices() { [ "$(vox_screen | grep -c "===Proceed \.\.\.")" -ge 2 ]; }

vox_start_modem
vox_wait_screen "===Proceed ..."

# Alt-H with no call: the modem answers the escape with NO CARRIER, and that is the end.
vox_keys M-h
vox_wait_until "the hang-up without a call did not finish" two_notices
vox_screen_has "PHASE FAILURE" && vox_fail "the hang-up without a call retried"

# A call dialled by hand, and a line typed to the remote.
first=$(free_port)
serve "$first" 'Welcome to the loopback BBS\r\n'
manual_dial "127.0.0.1:$first"
vox_wait_screen "CONNECT 300"
vox_wait_screen "Welcome to the loopback BBS"
vox_type "hello server"
vox_keys Enter
vox_wait_until "the server never received the line" grep -qF "hello server" "$VOX_DIR/server$first"

# Alt-H: "+++", OK, ATH0, OK; no retries, and the server's connection closes.
vox_keys M-h
vox_wait_screen "===Proceed ..."
vox_wait_until "the server's connection did not close" test -s "$VOX_DIR/closed$first"
vox_screen_has "PHASE FAILURE" && vox_fail "the hang-up needed retries"
vox_screen_has "HANGUP VERIFICATION" && vox_fail "the hang-up was not verified"

# Alt-Z measures from the dial, in minutes of the clock: 0, or 1 across a minute's turn.
vox_keys M-z
vox_wait_screen "Elapsed time this call = "
vox_screen | grep -qE "Elapsed time this call =  [01]  min" || vox_fail "the call timer is off"

# A port that refuses: the manual dial answers BUSY, and Alt-Q keeps trying.
second=$(free_port)
manual_dial "127.0.0.1:$second"
vox_wait_screen "BUSY"
vox_keys M-q
vox_wait_screen "** DIALING: ATDT127.0.0.1:$second"
vox_wait_screen "THIS IS TRY #:  2 "
# The redial loop examines what it reads and shows none of it, so this server greets once
# the alarm is sounding, when the line is no longer read.
serve "$second" 'Second board here\r\n' 3
vox_wait_screen "<<<  CONNECTED WITH   >>>"
vox_wait_screen "REMOTE COMPUTER ON LINE *** HIT ANY KEY TO PROCEED ***"
# The key that stops the alarm is not sent; the greeting waited in the line's buffer.
vox_type x
vox_wait_screen "Second board here"
vox_type "after the redial"
vox_keys Enter
vox_wait_until "the second server never received the line" grep -qF "after the redial" "$VOX_DIR/server$second"
grep -qF "xafter" "$VOX_DIR/server$second" && vox_fail "the alarm's key was sent"

vox_keys M-h
vox_wait_until "the second server's connection did not close" test -s "$VOX_DIR/closed$second"
vox_leave

# A phone book that cannot be read is refused before the screen is taken: otherwise every
# number in it would dial as NO CARRIER with nothing to say why.
out=$("$VOX_BIN" --phonebook /nonexistent-dir/phones.txt 2>&1 </dev/null)
[ $? -eq 1 ] && echo "$out" | grep -q "cannot read the phone book /nonexistent-dir/phones.txt" ||
  vox_fail "an unreadable phone book was not refused: $out"
vox_pass
