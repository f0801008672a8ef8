#!/bin/sh
# LAN discovery end to end: counter-sim answering portmapper broadcasts and multicast DNS, and
# viFindRsrc (through visa-query) with discovery on and off. Broadcasts and multicasts must never
# reach a real network, so the whole test runs in a private network namespace made here, holding
# only its loopback and one interface of our own; where no namespace can be made it is skipped
# (exit 77), never run on the host's network.
# Usage: lan_discovery_netns.sh COUNTER_SIM VISA_QUERY
set -u
SIM=$1
QUERY=$2

if [ "${MODEL6284_DISCOVERY_NETNS:-}" != "inside" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    ENTER="unshare --net"
  else
    ENTER="unshare --user --map-root-user --net"
  fi
  if ! $ENTER true 2>/dev/null; then
    echo "skipped: no private network namespace is allowed here"
    exit 77
  fi
  MODEL6284_DISCOVERY_NETNS=inside exec $ENTER sh "$0" "$SIM" "$QUERY"
fi

PATH="$PATH:/usr/sbin:/sbin"
# A new namespace holds nothing but its loopback: anything else means this is not one.
if [ "$(ip -o link show | wc -l)" -ne 1 ]; then
  echo "FAIL: not in a fresh network namespace; refusing to broadcast"
  exit 1
fi
ip link set lo up || exit 1
if ip link add lan0 type dummy 2>/dev/null; then
  :
elif ip link add lan0 type veth peer name lan1; then
  ip link set lan1 up
else
  echo "skipped: neither a dummy nor a veth interface can be made in the namespace"
  exit 77
fi
ip addr add 10.99.0.1/24 brd + dev lan0 && ip addr add 10.99.0.2/24 brd + dev lan0 &&
  ip link set lan0 up multicast on && ip route add 224.0.0.0/4 dev lan0 || exit 1

WORK=$(mktemp -d)
SIM_A=
SIM_B=
cleanup() {
  [ -n "$SIM_A" ] && kill "$SIM_A" 2>/dev/null
  [ -n "$SIM_B" ] && kill "$SIM_B" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
FAILED=0
fail() {
  echo "FAIL: $*"
  FAILED=1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The known-resources file: one instrument nobody runs, and one that discovery also finds.
printf '%s\n' "TCPIP::10.99.0.7::inst0::INSTR" "TCPIP::10.99.0.1::5025::SOCKET" >"$WORK/known"
export MODEL6284_VISA_RESOURCES="$WORK/known"
export MODEL6284_VISA_LIBRARY=
unset MODEL6284_VISA_DISCOVERY MODEL6284_VISA_DISCOVERY_BUDGET_MS MODEL6284_VXI11_PORTMAPPER_PORT

# A: every service, announced over multicast DNS. B: VXI-11 only, found by the broadcast alone.
"$SIM" --address 10.99.0.1 --mdns >"$WORK/a.out" 2>&1 &
SIM_A=$!
"$SIM" --address 10.99.0.2 --hislip-port 0 --socket-port 0 >"$WORK/b.out" 2>&1 &
SIM_B=$!
for _ in $(seq 50); do
  grep -q "listening: mdns" "$WORK/a.out" && grep -q "portmapper broadcast" "$WORK/b.out" && break
  sleep 0.1
done
grep -q "listening: mdns" "$WORK/a.out" || { cat "$WORK/a.out"; fail "simulator A did not start"; exit 1; }
grep -q "portmapper broadcast" "$WORK/b.out" || { cat "$WORK/b.out"; fail "simulator B did not start"; exit 1; }

# Discovery off (the default): the file alone, as written.
"$QUERY" --list "TCPIP?*" >"$WORK/off" || fail "search with discovery off"
printf '%s\n' "TCPIP::10.99.0.7::inst0::INSTR" "TCPIP::10.99.0.1::5025::SOCKET" >"$WORK/expected"
cmp -s "$WORK/off" "$WORK/expected" || { cat "$WORK/off"; fail "discovery off found more than the file"; }

# Discovery on: the file, then what answered, each instrument once.
start=$(now_ms)
MODEL6284_VISA_DISCOVERY=on MODEL6284_VISA_DISCOVERY_BUDGET_MS=700 "$QUERY" --list "TCPIP?*" \
  >"$WORK/on" || fail "search with discovery on"
elapsed=$(($(now_ms) - start))
printf '%s\n' "TCPIP::10.99.0.7::inst0::INSTR" "TCPIP::10.99.0.1::5025::SOCKET" \
  "TCPIP0::10.99.0.1::hislip0::INSTR" "TCPIP0::10.99.0.1::inst0::INSTR" \
  "TCPIP0::10.99.0.2::inst0::INSTR" >"$WORK/expected"
cmp -s "$WORK/on" "$WORK/expected" || { cat "$WORK/on"; fail "discovery on: unexpected list"; }
[ "$elapsed" -ge 650 ] && [ "$elapsed" -lt 3000 ] || fail "discovery on took $elapsed ms for 700"

# What was found can be opened.
"$QUERY" "TCPIP0::10.99.0.2::inst0::INSTR" >"$WORK/idn" || fail "VXI-11 resource found by broadcast"
grep -q 6284 "$WORK/idn" || fail "no identification from 10.99.0.2"
"$QUERY" "TCPIP0::10.99.0.1::hislip0::INSTR" >"$WORK/idn" || fail "HiSLIP resource found by mDNS"

# visa-query --discover: the same, for TCP/IP only, with its own budget.
"$QUERY" --discover --budget 300 --json >"$WORK/json" || fail "visa-query --discover"
grep -q '"TCPIP0::10.99.0.2::inst0::INSTR"' "$WORK/json" || { cat "$WORK/json"; fail "--discover"; }

# A discovery client we did not write finds both simulators by their broadcast answers.
if command -v lxi >/dev/null 2>&1; then
  timeout 30 lxi discover -t 1 >"$WORK/lxi" 2>&1 || fail "lxi discover"
  for address in 10.99.0.1 10.99.0.2; do
    grep -q "Found \".*6284.*\" on address $address\$" "$WORK/lxi" ||
      { cat "$WORK/lxi"; fail "lxi discover did not find $address"; }
  done
else
  echo "note: lxi-tools not installed (scripts/setup installs it); its discovery not checked"
fi

# Nobody answering: the search ends after about its budget, with the file alone.
kill "$SIM_A" "$SIM_B"
wait "$SIM_A" "$SIM_B" 2>/dev/null
SIM_A=
SIM_B=
start=$(now_ms)
MODEL6284_VISA_DISCOVERY=on MODEL6284_VISA_DISCOVERY_BUDGET_MS=500 "$QUERY" --list "TCPIP?*" \
  >"$WORK/none" || fail "search with nobody answering"
elapsed=$(($(now_ms) - start))
printf '%s\n' "TCPIP::10.99.0.7::inst0::INSTR" "TCPIP::10.99.0.1::5025::SOCKET" >"$WORK/expected"
cmp -s "$WORK/none" "$WORK/expected" || { cat "$WORK/none"; fail "nobody answering: unexpected list"; }
[ "$elapsed" -ge 450 ] && [ "$elapsed" -lt 2500 ] || fail "budget of 500 ms took $elapsed ms"

[ "$FAILED" -eq 0 ] && echo "passed"
exit "$FAILED"
