#!/usr/bin/env bash
# ssh hosts through the system's own client, against a real sshd on loopback that this test
# starts as the current user with keys of its own. The user's own ~/.ssh is never read: an
# "ssh" first on PATH hands the real one a config of the test's (-F). Through the built-in
# modem (ATDT ssh:USER@HOST:PORT): the host key question shows and is answered, the remote's
# terminal is 80x24, a ZMODEM download sz starts arrives whole, Alt-H ends ssh. As a line
# (voxline ssh://USER@HOST:PORT): TERM xterm, and leaving the shell ends the session.
. "$(dirname "$0")/lib.sh" "$1"
for p in /usr/sbin/sshd /usr/bin/ssh /usr/bin/ssh-keygen sz; do
  command -v $p >/dev/null || { echo "SKIP: $p is not installed"; exit 0; }
done
VOX_TIMEOUT=15
S=$VOX_DIR/ssh
R=$VOX_DIR/remote
W=$VOX_DIR/work
mkdir -p "$S/bin" "$R"
chmod 700 "$S"
ME=$(id -un)
ssh-keygen -q -t ed25519 -N '' -f "$S/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$S/user_key"
cat > "$S/sshd_config" <<CFG
ListenAddress 127.0.0.1
HostKey $S/host_key
PidFile $S/sshd.pid
AuthorizedKeysFile $S/user_key.pub
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
StrictModes no
UsePAM no
CFG
cat > "$S/ssh_config" <<CFG
Host *
  IdentityFile $S/user_key
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile $S/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking ask
  PasswordAuthentication no
  KbdInteractiveAuthentication no
CFG
chmod 600 "$S/ssh_config"
printf '#!/bin/sh\nexec /usr/bin/ssh -F %s "$@"\n' "$S/ssh_config" > "$S/bin/ssh"
chmod 755 "$S/bin/ssh"
# Where sshd separates its privileges; a system's boot makes it, a container may not have.
[ -d /run/sshd ] || mkdir -p /run/sshd

stop_sshd() { [ -s "$S/sshd.pid" ] && kill "$(cat "$S/sshd.pid")" 2>/dev/null; }
trap 'stop_sshd; vox_cleanup' EXIT
for _ in $(seq 10); do
  PORT=$((20000 + RANDOM % 30000))
  /usr/sbin/sshd -D -f "$S/sshd_config" -p "$PORT" -E "$S/sshd.log" &
  SSHD=$!
  for _ in $(seq 50); do
    [ -s "$S/sshd.pid" ] && break
    kill -0 $SSHD 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$S/sshd.pid" ] && break
done
[ -s "$S/sshd.pid" ] || { cat "$S/sshd.log" >&2; vox_fail "sshd did not start"; }

head -c 200000 /dev/urandom > "$R/data.bin"
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 64 + b"~.~~.\r\n+++" * 100)' >> "$R/data.bin"

ssh_pids() { pgrep -f -- "/usr/bin/ssh -F $S/ssh_config"; }
export PATH="$S/bin:$PATH"
unset SSH_AUTH_SOCK

# Through the built-in modem.
vox_start_modem
vox_wait_screen "===Proceed ..."
vox_type "ATDT ssh:$ME@127.0.0.1:$PORT"
vox_keys Enter
vox_wait_screen "CONNECT"
vox_wait_screen "continue connecting (yes/no"
vox_type yes
vox_keys Enter
vox_type 'echo "TERM=$TERM SIZE=$(stty size) $((6*7))"'
vox_keys Enter
vox_wait_screen "TERM=dumb SIZE=24 80 42"
vox_type "cd $R && sz data.bin"
vox_keys Enter
vox_wait_screen "===END OF BATCH: 1 FILE(S) RECEIVED==="
cmp "$R/data.bin" "$W/data.bin" || vox_fail "the download through ssh differs"
[ -n "$(ssh_pids)" ] || vox_fail "no ssh running during the call"
vox_keys M-h
vox_wait_screen "===Proceed ..."
vox_wait_until "ssh is still running after the hang-up" test -z "$(ssh_pids)"
vox_leave

# As the line itself, in a console.
tmux kill-session -t "$VOX_SESSION"
rm -f "$VOX_DIR/exit"
tmux -f /dev/null new-session -d -s "$VOX_SESSION" -x 80 -y 25 \
  "cd '$W' && LANG=C.UTF-8 PATH='$PATH' '$VOX_BIN' ssh://$ME@127.0.0.1:$PORT; echo \$? > '$VOX_DIR/exit'; sleep 600"
vox_wait_screen "$ME@127.0.0.1:$PORT 115200 8N1"
vox_type 'echo "TERM=$TERM SIZE=$(stty size) $((6*7))"'
vox_keys Enter
vox_wait_screen "TERM=xterm SIZE=24 80 42"
vox_type exit
vox_keys Enter
vox_wait_screen "Connection to 127.0.0.1 closed."
vox_wait_until "ssh is still running after the session ended" test -z "$(ssh_pids)"
vox_keys C-] x
vox_wait_screen "Do you want to do this (y/n)?"
vox_type y
[ "$(vox_wait_exit)" = 0 ] || vox_fail "bad exit status"
stop_sshd
vox_pass
