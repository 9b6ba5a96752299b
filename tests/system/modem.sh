#!/usr/bin/env bash
# The built-in modem behind the default COM1: dial a loopback telnet server from terminal
# mode, see CONNECT and its greeting, and type a line the server receives.
. "$(dirname "$0")/lib.sh" "$1"
vox_tcp_server 'Welcome to the loopback BBS\r\n'
vox_start_modem
vox_wait_screen "===Proceed ..."
vox_type "AT"
vox_keys Enter
vox_wait_screen "OK"
vox_type "ATDT127.0.0.1:$VOX_PORT"
vox_keys Enter
vox_wait_screen "CONNECT 300"
vox_wait_screen "Welcome to the loopback BBS"
vox_type "hello server"
vox_keys Enter
vox_wait_server_received "hello server"
# Alt-X drops DTR: the modem hangs up and the server sees the connection close.
vox_leave
vox_pass
