#!/usr/bin/env bash
# The bash completion as bash runs it: the script sourced, COMP_WORDS and COMP_CWORD set as
# readline sets them (with '=' split off as its own word, as the default COMP_WORDBREAKS
# does), and COMPREPLY compared whole. The devices come from a stand-in for /dev, the
# profiles from a config file of the test's own; a stand-in program that knows no
# --list-profiles shows that its failure only leaves the profiles out.
set -euo pipefail
bin=$(readlink -f "${1:?usage: completion.sh path/to/voxline}")
top=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d /tmp/voxline-completion-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/dev/serial/by-id" "$tmp/bin"
touch "$tmp/dev/ttyUSB0" "$tmp/dev/ttyACM1" "$tmp/dev/ttyS0" "$tmp/dev/tty1" "$tmp/dev/null"
ln -s ../../ttyUSB0 "$tmp/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0"
ln -s "$bin" "$tmp/bin/voxline"
mkdir -p "$tmp/config/voxline"
printf '[lab-board]\ncom1 = /dev/ttyUSB0\n\n[home]\nbaud = 9600\n' >"$tmp/config/voxline/config"
# A program without profiles: the option is unknown to it.
cat >"$tmp/bin/noprofiles" <<EOF
#!/bin/sh
[ "\$1" = --list-profiles ] && { echo "voxline: unknown option '--list-profiles'" >&2; exit 2; }
exec '$bin' "\$@"
EOF
chmod +x "$tmp/bin/noprofiles"

fails=0
# check "EXPECTED REPLY" WORD... : completes the last word (the cursor is at its end).
check() {
  local want=$1
  shift
  local got
  got=$(PATH="$tmp/bin:$PATH" VOXLINE_DEV_DIR="$tmp/dev" XDG_CONFIG_HOME="$tmp/config" bash --norc -c '
    . "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _voxline
    printf "%s\n" "${COMPREPLY[@]}"' _ "$top/scripts/voxline-completion.bash" "$@" | sort | tr '\n' ' ')
  got=${got% }
  if [ "$got" != "$want" ]; then
    echo "FAIL: completing '$*': got '$got', want '$want'" >&2
    fails=$((fails + 1))
  fi
}

d=$tmp/dev
check "--emulation" voxline --emu
check "--drive --dtr" voxline --d
check "--log --log-timestamps" voxline --log
check "none rts xon" voxline --flow ""
# Where '=' does not split the word, the reply is the whole word.
check "--flow=rts" voxline --flow=r
check "ansi" voxline --emulation "=" a
check "bbs" voxline --emulation b
check "utf8" voxline --charset u
check "off on" voxline --com1 x --rts ""
check "7E1 7E2" voxline --frame 7E
check "115200" voxline -b 115
check "INLCRNL,ICRNL INLCRNL,IGNCR INLCRNL,INLCRNL" voxline --map INLCRNL,i
check "OCRCRLF OCRLF" voxline --map oc
check "$d/serial/by-id/usb-FTDI_A50285BI-if00-port0 $d/ttyACM1 $d/ttyS0 $d/ttyUSB0 modem none" voxline --com1 ""
check "$d/ttyUSB0" voxline --com2 = "$d/ttyU"
check "modem" voxline --com1 m
# A plain argument is COM1 or a profile; profiles only where the program has them.
check "$d/serial/by-id/usb-FTDI_A50285BI-if00-port0 $d/ttyACM1 $d/ttyS0 $d/ttyUSB0 home lab-board" voxline ""
check "home" voxline -b 9600 h
check "lab-board" voxline --profile l
check "$d/ttyACM1" noprofiles "$d/ttyA"
check "" noprofiles --profile ""
# A path of the user's own: files.
check "$tmp/bin/noprofiles" voxline --log "$tmp/bin/nop"
check "$tmp/bin/noprofiles" voxline "$tmp/bin/nop"
[ "$fails" -eq 0 ] || exit 1
echo "PASS completion"
