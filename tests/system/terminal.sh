#!/usr/bin/env bash
# The terminal on a real terminal and a real pty: text both ways, echo, the command
# summary, split screen, and a hostile remote that must not reach the host terminal.
. "$(dirname "$0")/lib.sh" "$1"
vox_pty_pair
vox_start
vox_wait_screen "===Proceed ..."

# Text both ways.
vox_send 'Welcome to the remote\r\n'
vox_wait_screen "Welcome to the remote"
vox_type 'hello remote'
vox_keys Enter
vox_wait_received 'hello remote'

# Alt-E twice: both messages, echo back off.
vox_keys M-e
vox_wait_screen "===ECHO ON==="
vox_type 'seen'
vox_wait_screen "seen"
vox_keys M-e
vox_wait_screen "===ECHO OFF==="

# Home: the command summary on the right half.
vox_keys Home
vox_wait_screen "===VOXLINE III  COMMAND SUMMARY==="
vox_wait_screen "Ctrl-End = Send Sustained Break Signal"

# Ctrl-Home: a line typed on row 25 goes out whole with its CR when Enter is pressed.
: > "$VOX_DIR/received"
vox_keys C-Home
vox_wait_screen "===Split Screen Operation On"
vox_type 'split line'
sleep 0.3
[ -s "$VOX_DIR/received" ] && vox_fail "split screen sent before Enter"
vox_screen | tail -1 | grep -qF 'split line' || vox_fail "typed line not on row 25"
vox_keys Enter
vox_wait_received 'split line'
[ "$(cat "$VOX_DIR/received")" = "$(printf 'split line\r')" ] || vox_fail "split line not sent as one line"
vox_keys C-Home
vox_wait_screen "===Split Screen Operation Off"

# A hostile remote: every byte value, and sequences that would clear the screen, move the
# cursor or set the title on a host terminal. Only glyphs may arrive.
vox_keys M-c
sleep 0.3
all=$(printf '%s' "$(for i in $(seq 32 255); do printf '\\%03o' "$i"; done)")
vox_send 'MARK1\033[2J\033[H\033]0;owned\007\033[?1049h\033c'
vox_send "\r\nMARK2 $all"
vox_send '\r\n\000\001\002\003\004\005\006\016\017\020\021\022\023\024\025\026\027\030\031\032\033\034\035\036\037 MARK3\r\n'
vox_wait_screen "MARK3"
screen=$(vox_screen)
echo "$screen" | grep -qF 'MARK1←[2J←[H←]0;owned←[?1049h←c' || vox_fail "escape sequences not shown as glyphs"
echo "$screen" | grep -qF 'MARK2  !"#$%&' || vox_fail "printable bytes not shown"
echo "$screen" | grep -qF '░▒▓│' || vox_fail "upper half not shown as code page 437"
title=$(tmux display -p -t "$VOX_SESSION" '#{pane_title}')
[ "$title" != "owned" ] || vox_fail "the remote set the window title"
echo "$screen" | grep -qF "HOME=Help" || vox_fail "row 25 lost"

vox_leave
vox_pass
