#!/bin/bash
# The installed tree, as another machine or project sees it: installed under a prefix other than
# the configured one, run without LD_LIBRARY_PATH and (where a private mount namespace is
# allowed) with the build tree and the configured install folder hidden, and built against
# through pkg-config and the CMake package.
#
# install_test.sh setup|programs|language|pkgconfig|package|cleanup
# Settings come from the environment (see CMakeLists.txt beside this file).
set -u
mode=$1
state=$M6284_STATE_FILE
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "FAIL: $*"
  failed=1
}
failed=0

if [ "$mode" = setup ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/model6284-install-XXXXXX") || exit 1
  echo "$work" >"$state"
  "$M6284_CMAKE" --install "$M6284_BUILD_DIR" --prefix "$work/prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    exit 1
  }
  echo "installed into $work/prefix"
  exit 0
fi

work=$(cat "$state" 2>/dev/null) || { echo "the install-test setup did not run"; exit 1; }
prefix=$work/prefix

if [ "$mode" = cleanup ]; then
  rm -rf "$work" "$state"
  exit 0
fi

# A clean environment for the installed programs: nothing points into the build tree.
clean_env=(env -u LD_LIBRARY_PATH -u MODEL6284_LANGUAGE_FILE -u MODEL6284_VISA_LIBRARY
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
  XDG_DATA_HOME="$work/data" HOME="$work/home" MODEL6284_VISA_RESOURCES=/dev/null LD_BIND_NOW=1)
mkdir -p "$work/run" "$work/config" "$work/data" "$work/home" "$work/empty"
chmod 700 "$work/run"

# Runs a command with the build tree and the configured install data folder covered by an empty
# folder, as if they were not there. Returns 77 when this machine allows no mount namespace.
hidden=("$M6284_BUILD_DIR")
[ -d "$M6284_CONFIGURED_DATADIR" ] && hidden+=("$M6284_CONFIGURED_DATADIR")
if [ "$(id -u)" -eq 0 ]; then
  namespace=(unshare --mount)
else
  namespace=(unshare --user --map-root-user --mount)
fi
can_hide=0
"${namespace[@]}" true 2>/dev/null && can_hide=1
without_build_tree() {
  [ $can_hide = 1 ] || return 77
  "${namespace[@]}" sh -c '
    empty=$1; count=$2; shift 2
    while [ "$count" -gt 0 ]; do mount --bind "$empty" "$1" || exit 125; shift; count=$((count - 1)); done
    exec "$@"' hide "$work/empty" ${#hidden[@]} "${hidden[@]}" "$@"
}

case "$mode" in
programs)
  # Every installed program and plugin loads (all symbols bound at start); "--help" is harmless
  # for each, and one that waits anyway is stopped after a while: it did start.
  [ $can_hide = 1 ] || echo "note: no mount namespace here; the build tree stays visible"
  count=0
  for program in "$prefix"/bin/*; do
    count=$((count + 1))
    if [ $can_hide = 1 ]; then
      out=$(without_build_tree timeout 5 "${clean_env[@]}" "$program" --help </dev/null 2>&1)
    else
      out=$(timeout 5 "${clean_env[@]}" "$program" --help </dev/null 2>&1)
    fi
    rc=$?
    if [ $rc = 127 ] || [ $rc = 125 ] || grep -q "error while loading shared libraries\|symbol lookup error" <<<"$out"; then
      fail "$(basename "$program") does not start (exit $rc): $out"
    else
      echo "ok: $(basename "$program") (exit $rc)"
    fi
  done
  [ $count -ge 4 ] || fail "only $count programs installed"
  for library in "$prefix/$M6284_LIBDIR"/*.so "$prefix/$M6284_DESIGNERDIR"/*.so; do
    [ -e "$library" ] || continue
    # The dynamic loader resolves the library's own needs from its run path.
    missing=$("${clean_env[@]}" ldd "$library" | grep "not found")
    [ -z "$missing" ] || fail "$library: $missing"
  done
  ;;
language)
  # The front panel finds the language file of its own tree: a missing file would stop start-up
  # at the warning box, and --quit-after would never come.
  [ -x "$prefix/bin/model6284-ap" ] || { echo "skipped: the front panel is not built"; exit 77; }
  [ $can_hide = 1 ] || { echo "skipped: no private mount namespace to hide the build tree in"; exit 77; }
  without_build_tree timeout 60 "${clean_env[@]}" "$prefix/bin/model6284-ap" --quit-after 1 </dev/null
  rc=$?
  [ $rc = 0 ] || fail "the installed front panel did not run through (exit $rc; 124: it waited at the missing-language-file warning)"
  ;;
pkgconfig)
  export PKG_CONFIG_PATH="$prefix/$M6284_PKGCONFIGDIR"
  pc=$M6284_PKG_CONFIG
  mkdir -p "$work/pkgconfig"
  flags=$("$pc" --cflags --libs model6284-visa) || fail "pkg-config model6284-visa"
  libdir=$("$pc" --variable=libdir model6284-visa)
  "$M6284_CC" $M6284_PROBE_CFLAGS -o "$work/pkgconfig/visa_probe" "$here/consumer/visa_probe.c" \
    $flags $M6284_PROBE_CLIBS -Wl,-rpath,"$libdir" || fail "visa_probe does not build"
  "${clean_env[@]}" "$work/pkgconfig/visa_probe" || fail "visa_probe"
  # A VISA program of formatted I/O and a block read, compiled as C.
  "$M6284_CC" $M6284_PROBE_CFLAGS -std=c99 -D_POSIX_C_SOURCE=200809L \
    -o "$work/pkgconfig/visa_format_probe" "$here/consumer/visa_format_probe.c" \
    $flags $M6284_PROBE_CLIBS -Wl,-rpath,"$libdir" || fail "visa_format_probe does not build"
  "${clean_env[@]}" "$work/pkgconfig/visa_format_probe"
  rc=$?
  [ $rc = 0 ] || [ $rc = 77 ] || fail "visa_format_probe (exit $rc)"
  # A VISA program waiting for a service request from the installed simulator over HiSLIP.
  "$M6284_CC" $M6284_PROBE_CFLAGS -std=c99 -o "$work/pkgconfig/visa_srq_probe" \
    "$here/consumer/visa_srq_probe.c" $flags $M6284_PROBE_CLIBS -Wl,-rpath,"$libdir" ||
    fail "visa_srq_probe does not build"
  if [ -x "$prefix/bin/counter-sim" ]; then
    sim=$(sh "$here/../../scripts/start-counter-sim" "$work/pkgconfig/sim.log" \
      "${clean_env[@]}" "$prefix/bin/counter-sim" --address 127.0.14.11 --no-vxi11 \
      --socket-port 0) || fail "the installed counter-sim does not start"
    "${clean_env[@]}" "$work/pkgconfig/visa_srq_probe" 127.0.14.11
    rc=$?
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    [ $rc = 0 ] || fail "visa_srq_probe (exit $rc)"
  fi
  for module in $M6284_PC_MODULES; do
    "$pc" --exists --print-errors "$module" || fail "pkg-config $module"
    "$pc" --cflags "$module" | grep -q -- "-I$prefix/$M6284_INCLUDEDIR" || fail "$module: include folder"
  done
  ;;
package)
  docs="$work/data/Tevra/Counter/6284"
  mkdir -p "$docs"
  printf '[Information]\nLanguage=English(U.S),Chinese(Simplify)\n' >"$docs/Tevra6284.ini"
  "$M6284_CMAKE" -S "$here/consumer" -B "$work/consumer" -G "$M6284_GENERATOR" \
    -DCMAKE_CXX_COMPILER="$M6284_CXX" -DCMAKE_CXX_FLAGS="$M6284_PROBE_FLAGS" \
    -DCMAKE_C_COMPILER="$M6284_CC" -DCMAKE_C_FLAGS="$M6284_PROBE_CFLAGS" \
    -DCMAKE_C_STANDARD_LIBRARIES="$M6284_PROBE_CLIBS" \
    -DCMAKE_PREFIX_PATH="$prefix" -DWITH_SCANLIST="$M6284_WITH_SCANLIST" \
    -DWITH_DESIGNER="$M6284_WITH_DESIGNER" >"$work/consumer.log" 2>&1 &&
    "$M6284_CMAKE" --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log"; fail "the consumer project does not build"; exit 1; }
  "${clean_env[@]}" "$work/consumer/meterlog_probe" || fail "meterlog_probe"
  "${clean_env[@]}" "$work/consumer/visa_cmake_probe" || fail "visa_cmake_probe"
  if [ "$M6284_WITH_SCANLIST" = ON ]; then
    "${clean_env[@]}" "$work/consumer/scanlist_probe" || fail "scanlist_probe"
  fi
  if [ "$M6284_WITH_DESIGNER" = ON ]; then
    "${clean_env[@]}" "$work/consumer/designer_probe" "$(ls "$prefix/$M6284_DESIGNERDIR"/*.so)" \
      "$prefix/$M6284_INCLUDEDIR" || fail "designer_probe"
  fi
  ;;
*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac
[ $failed = 0 ] && echo "passed: $mode"
exit $failed
