#!/usr/bin/env bash
# Installs what building (and, with --tests, testing) needs from Debian's packages.
set -euo pipefail
pkgs=(g++ cmake make pkg-config libncurses-dev libinih-dev)
case "${1:-}" in
  --tests) pkgs+=(libgtest-dev libgmock-dev tmux socat ser2net lrzsz openssh-server openssh-client man-db ncurses-base ncurses-term vttest less vim-tiny vim mc htop nano dialog procps python3 file) ;;
  --fuzz) pkgs+=(clang libclang-rt-14-dev) ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
