#!/usr/bin/env bash
# --auto with a temp directory standing in for /dev (VOXLINE_DEV_DIR): a device there at
# start is left alone; the program says it waits (row 25 too) without using the CPU, opens
# the next device that appears (socat pty pairs under USB serial names), shows what it
# sends and sends what is typed; when it goes, it waits again and takes the next one, under
# another name.
. "$(dirname "$0")/lib.sh" "$1"
dev=$VOX_DIR/dev
mkdir -p "$dev"
export VOXLINE_DEV_DIR=$dev

# A far end on a new pty pair whose near end is the link $1 under $dev.
far=0
plug() {
  far=$((far + 1))
  mkdir -p "$(dirname "$dev/$1")"
  socat pty,raw,echo=0,link="$dev/$1" pty,raw,echo=0,link="$VOX_DIR/far$far" 2>>"$VOX_DIR/socat.log" &
  PLUGGED=$!
  VOX_PIDS+=($PLUGGED)
  vox_wait_until "socat made no pty pair" test -e "$VOX_DIR/far$far"
  exec 3<>"$VOX_DIR/far$far"
  : > "$VOX_DIR/received"
  vox_take_peer
}
unplug() {
  kill "$VOX_READER" "$PLUGGED" 2>/dev/null
  wait "$VOX_READER" "$PLUGGED" 2>/dev/null
  exec 3>&-
}

plug ttyUSB0  # there before the program: the machine's own
before=$PLUGGED
vox_start_modem --auto -b 115200
vox_wait_screen "Waiting for a serial device to be plugged in  (Alt-X leaves)"
vox_wait_screen "*** Waiting for a serial device; Alt-X leaves."
vox_send 'not for us\r\n'
pid=
for p in $(pgrep -x voxline); do
  [ "$(tr '\0' ' ' <"/proc/$p/cmdline")" = "$VOX_BIN --auto -b 115200 " ] && pid=$p
done
[ -n "$pid" ] || vox_fail "the program is gone"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
t0=$(ticks "$pid"); sleep 3; t1=$(ticks "$pid")
echo "CPU while waiting: $((t1 - t0)) ticks of $(getconf CLK_TCK)/s in 3 s"
[ $((t1 - t0)) -le 3 ] || vox_fail "the program spins while waiting ($((t1 - t0)) ticks in 3 s)"
vox_screen_has "not for us" && vox_fail "opened the device that was there at start"
vox_screen_has "Connected" && vox_fail "connected to the device that was there at start"

plug serial/by-id/usb-Board_42-if00
vox_wait_screen "*** Connected: $dev/serial/by-id/usb-Board_42-if00"
vox_wait_screen "HOME=Help"
vox_send 'hello from the board\r\n'
vox_wait_screen "hello from the board"
vox_type 'typed'
vox_wait_received "typed"
stty -F "$dev/serial/by-id/usb-Board_42-if00" | grep -q "speed 115200 baud" || vox_fail "opened with other parameters"

unplug
vox_wait_screen "*** Line lost: $dev/serial/by-id/usb-Board_42-if00"
vox_wait_screen "Waiting for a serial device to be plugged in  (Alt-X leaves)"
plug ttyACM0
vox_wait_screen "*** Connected: $dev/ttyACM0"
vox_send 'second board\r\n'
vox_wait_screen "second board"
vox_screen_has "hello from the board" || vox_fail "the screen was not kept"
kill "$before" 2>/dev/null
vox_leave
vox_pass
