# bash completion for voxline: its options, the values of those with a fixed set, the
# machine's serial devices and the stored profile names.
#
# The option names, and the values of those whose help shows them as a|b|c, come from the
# program's own --help, so neither goes stale; the devices are the usual serial nodes of
# /dev (VOXLINE_DEV_DIR stands in for /dev in the tests); profile names come from
# `voxline --list-profiles`, and a program without profiles simply offers none.

_voxline_devices() {
  local dev=${VOXLINE_DEV_DIR:-/dev} f
  for f in "$dev"/ttyUSB* "$dev"/ttyACM* "$dev"/ttyS* "$dev"/serial/by-id/*; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    printf '%s\n' "$f"
  done
}

_voxline_profiles() {
  "$1" --list-profiles </dev/null 2>/dev/null
}

# The values the help of program $1 shows for option $2 as "$2 a|b|c", blank-separated.
_voxline_help_values() {
  "$1" --help </dev/null 2>/dev/null | grep -o -- "$2 [a-z0-9]*|[a-z0-9|]*" | head -n 1 | cut -d ' ' -f 2 | tr '|' ' '
}

# Adds to COMPREPLY the words (one a line on stdin) that start with $1. Fed by a process
# substitution, never a pipe: a pipe's last command runs in a subshell and its COMPREPLY
# would be lost.
_voxline_add_matching() {
  local w
  while IFS= read -r w; do
    [ -n "$w" ] && [[ $w == "$1"* ]] && COMPREPLY+=("$w")
  done
}

_voxline() {
  COMPREPLY=()
  local pre=""
  _voxline_reply
  # A value completed inside its option's word replaces the whole word.
  [ -n "$pre" ] && COMPREPLY=("${COMPREPLY[@]/#/$pre}")
  return 0
}

_voxline_reply() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  local prog=${COMP_WORDS[0]}
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}

  # --name=VALUE: bash splits at '=' (the default COMP_WORDBREAKS), so the option is the
  # word before the '='; without that split the value follows '=' in the same word.
  local opt=""
  if [ "$cur" = "=" ]; then
    opt=$prev
    cur=""
  elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then
    opt=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    opt=${cur%%=*}
    pre=$opt=
    cur=${cur#*=}
  elif [[ $prev == -* ]]; then
    opt=$prev
  fi

  local values=""
  case $opt in
    --com1 | --com2)
      _voxline_add_matching "$cur" < <(printf '%s\n' modem none; _voxline_devices)
      [ ${#COMPREPLY[@]} -eq 0 ] && [ -n "$cur" ] && mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return 0
      ;;
    -b | --baud) values="9600 19200 38400 57600 115200 230400 460800 921600 1000000 2000000 3000000" ;;
    --frame)
      local d p s
      for d in 8 7 6 5; do for p in N E O M S; do for s in 1 2; do values+="$d$p$s "; done; done; done
      ;;
    --map)
      # A comma-separated list: the names complete after the last comma.
      local head="" last=$cur
      if [[ $cur == *,* ]]; then
        head=${cur%,*},
        last=${cur##*,}
      fi
      local m
      for m in INLCRNL ICRNL IGNCR OBSDEL ODELBS OCRLF OCRCRLF; do
        [[ $m == "${last^^}"* ]] && COMPREPLY+=("$head$m")
      done
      return 0
      ;;
    --profile)
      _voxline_add_matching "$cur" < <(_voxline_profiles "$prog")
      return 0
      ;;
    --log | --lpt1 | --lpt2 | --lpt3 | --phonebook)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return 0
      ;;
    --drive | --output-delay | --output-line-delay | --rs485-delay-before | --rs485-delay-after)
      return 0  # a value of the user's own
      ;;
  esac
  # An option whose help shows its values as "--name a|b|c" (--flow, --emulation, ...).
  [ -z "$values" ] && [[ $opt == --* ]] && values=$(_voxline_help_values "$prog" "$opt")
  if [ -n "$values" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
    return 0
  fi

  if [[ $cur == -* ]]; then
    _voxline_add_matching "$cur" < <("$prog" --help </dev/null 2>/dev/null | grep -o -- '--[a-z0-9][a-z0-9-]*' | sort -u)
    return 0
  fi
  # A plain argument: the device behind COM1, or a profile.
  _voxline_add_matching "$cur" < <(_voxline_devices; _voxline_profiles "$prog")
  [ ${#COMPREPLY[@]} -eq 0 ] && [ -n "$cur" ] && mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  return 0
}

complete -F _voxline voxline
