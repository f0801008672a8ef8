#!/bin/sh
# scripts/start-counter-sim against a real counter-sim on 127.0.9.x: it returns the id of a
# simulator that listens, and when the simulator cannot start it says why, exits 1 and leaves
# nothing running.
#   start_counter_sim_test.sh START-SCRIPT COUNTER-SIM PYTHON (any | port-111)
# "port-111" needs root (cmake/as-namespace-root provides it); "any" runs as any user.
set -u
start=$1 counter_sim=$2 python=$3 mode=$4
dir=$(mktemp -d)
holder=
failures=0
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Holds a TCP port as rpcbind or a forgotten simulator would (for at most a minute). When
# something else already holds it, that serves as well.
hold_port() {
  "$python" -c '
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind((sys.argv[1], int(sys.argv[2])))
    s.listen()
except OSError as e:
    print("already taken:", e, flush=True)
open(sys.argv[3], "w").close()
time.sleep(60)' "$1" "$2" "$dir/held" &
  holder=$!
  for _ in $(seq 50); do [ -e "$dir/held" ] && return 0; sleep 0.1; done
  echo "the port holder did not start"
  exit 1
}

# Runs the start script; sets out, err and status.
run_start() {
  sh "$start" "$dir/log" "$counter_sim" "$@" >"$dir/out" 2>"$dir/err"
  status=$?
  out=$(cat "$dir/out")
  err=$(cat "$dir/err")
}

expect_refused() {  # what the message must hold; the control path names the simulator
  [ "$status" -eq 1 ] || fail "exit status $status, wanted 1"
  [ -z "$out" ] || fail "printed a process id ($out) for a simulator that did not start"
  case $err in *"$1"*) ;; *) fail "message '$err' lacks '$1'" ;; esac
  for left in $(pgrep -f "$dir/control"); do  # the folder is this run's own
    fail "a simulator was left running"
    kill "$left"
  done
  rm -f "$dir/control"
}

case $mode in
any)
  run_start --address 127.0.9.1 --portmapper-port 10111 --control "$dir/control"
  if [ "$status" -ne 0 ]; then
    fail "a free address did not start: $err"
  elif ! kill -0 "$out" 2>/dev/null; then
    fail "the printed id '$out' is no running process"
  else
    grep -q 'portmapper 10111' "$dir/log" || fail "the log lacks the banner: $(cat "$dir/log")"
    kill "$out"
    for _ in $(seq 50); do kill -0 "$out" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$dir/control"

  hold_port 127.0.9.2 10111
  run_start --address 127.0.9.2 --portmapper-port 10111 --control "$dir/control"
  expect_refused "port 10111 on 127.0.9.2 is taken"

  run_start --address 127.0.9.4 --portmapper-port 10111 --control "$dir/control" \
    --transcript "$dir/no-such-folder/transcript.txt"
  expect_refused "did not start (exit status 1)"
  case $err in *"cannot write"*) ;; *) fail "the simulator's own words are not shown: $err" ;; esac
  ;;
port-111)
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: port 111 needs root"
    exit 77
  fi
  hold_port 127.0.9.3 111
  run_start --address 127.0.9.3 --vxi11 --control "$dir/control"
  expect_refused "port 111 on 127.0.9.3 is taken (rpcbind?)"
  case $err in *"ordinary user, which uses port 10111"*) ;; *) fail "no way out offered: $err" ;; esac
  ;;
*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac
[ "$failures" -eq 0 ] && echo "passed" || exit 1
