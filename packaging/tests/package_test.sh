#!/usr/bin/env bash
# package_test.sh CPACK BUILD_DIR PREFIX LIBDIR "PROGRAMS" "LIBRARIES"
# Makes the .deb from BUILD_DIR into a temporary folder and checks its control data, its files,
# lintian's verdict, the desktop entry, the AppStream file and the desktop launcher.
# Exit 77 (skipped) when the Debian tools are missing.
set -euo pipefail

cpack=$1 build=$2 prefix=$3 libdir=$4
IFS=';' read -r -a programs <<<"$5"
IFS=';' read -r -a libraries <<<"$6"

for tool in "$cpack" dpkg-deb dpkg-shlibdeps lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The programs look for their data under the prefix the tree was configured with (the language
# file's folder is compiled in), so a package from another prefix would not find it.
if [ "$prefix" != /usr ]; then
  fail "the tree is configured for $prefix, the package installs to /usr" \
    "(configure with -DCMAKE_INSTALL_PREFIX=/usr, as the default preset does)"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- build the package ---------------------------------------------------------------------------
if ! (cd "$build" && "$cpack" -G DEB -B "$tmp/out" --config CPackConfig.cmake >"$tmp/cpack.log" 2>&1); then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
debs=("$tmp"/out/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack made no single .deb: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

# --- control data --------------------------------------------------------------------------------
info=$(dpkg-deb --info "$deb")
echo "$info"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = model6284 ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" == *"<"*"@"*">" ]] || fail "Maintainer has no address: '$(field Maintainer)'"
[[ "$(field Description)" == *$'\n'* ]] || fail "Description has no extended text"
depends=$(field Depends)
# Each of these is needed by a program or library of the package; dpkg-shlibdeps must have found it.
# The package names without versions, one a line.
depend_names=$(sed -e 's/ *([^)]*)//g' -e 's/ *[,|] */\n/g' <<<"$depends")
needed=(libc6 libstdc++6 libsqlite3-0 libtirpc3 libusb-1.0-0)
if [[ " ${programs[*]} " == *" model6284-ap "* ]]; then needed+=(libqt6widgets6); fi
for n in "${needed[@]}"; do
  grep -qxF -- "$n" <<<"$depend_names" || fail "Depends lacks $n: $depends"
done
# Our own libraries are inside the package, so nothing may depend on a package of theirs.
grep -E 'model6284|meterlog|scanlist' <<<"$depend_names" && fail "Depends names our own libraries"
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
for f in shlibs triggers; do grep -qx "./$f" <<<"$control_files" || fail "no $f control file"; done

# --- files ---------------------------------------------------------------------------------------
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
has() { grep -qx -- "$1" <<<"$contents" || fail "missing $1"; }
for p in "${programs[@]}"; do
  has "/usr/bin/$p"
  has "/usr/share/man/man1/$p.1.gz"
done
for l in "${libraries[@]}"; do has "/usr/$libdir/$l"; done
has /usr/share/applications/model6284-ap.desktop
has /usr/share/icons/hicolor/scalable/apps/model6284-ap.svg
has /usr/lib/udev/rules.d/60-model6284-usbtmc.rules
has /usr/share/model6284/Tevra6284.ini
has /usr/share/metainfo/example.veltrano_labs.model6284_ap.metainfo.xml
has /usr/share/doc/model6284/copyright
has /usr/share/doc/model6284/changelog.Debian.gz
has /usr/share/lintian/overrides/model6284
has /usr/libexec/model6284/model6284-ap-desktop
# Every program has its manual page, also one added later.
while read -r p; do
  grep -qx "/usr/share/man/man1/$(basename "$p").1.gz" <<<"$contents" || fail "no manual page for $p"
done < <(grep '^/usr/bin/.' <<<"$contents")
grep -q '^/usr/local' <<<"$contents" && fail "files under /usr/local"

root=$tmp/root
dpkg-deb -x "$deb" "$root"

for page in "$root"/usr/share/man/man1/*.1.gz; do
  text=$(gzip -dc "$page") || { fail "$page is no gzip file"; continue; }
  { grep -q '^\.SH NAME' <<<"$text" && grep -q '^\.SH DESCRIPTION' <<<"$text"; } ||
    fail "$(basename "$page") has no NAME or DESCRIPTION section"
done

head -n 1 "$root/usr/share/doc/model6284/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not machine-readable"
gzip -dc "$root/usr/share/doc/model6284/changelog.Debian.gz" | head -n 1 |
  grep -q "^model6284 ($(field Version)) " || fail "changelog does not start with $(field Version)"

# --- the desktop entry and the AppStream file ----------------------------------------------------
desktop=$root/usr/share/applications/model6284-ap.desktop
exec_line=$(grep '^Exec=' "$desktop" | cut -d= -f2-)
[ "$exec_line" = /usr/libexec/model6284/model6284-ap-desktop ] || fail "Exec is '$exec_line'"
for key in 'Name[zh_CN]' 'Name[zh_TW]' 'Comment[zh_CN]' 'Comment[zh_TW]'; do
  awk -F= -v key="$key" '$1 == key && $2 != "" { found = 1 } END { exit !found }' "$desktop" ||
    fail "desktop entry lacks $key"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
  echo "desktop-file-validate not installed: desktop entry not validated"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml ||
    fail "appstreamcli validate"
else
  echo "appstreamcli not installed: AppStream file not validated"
fi

# --- the desktop launcher: it starts the program in a record folder it creates --------------------
# The program is replaced by one that tells where and how it was started.
cat >"$root/usr/bin/model6284-ap" <<'EOF'
#!/bin/sh
{ pwd; printf '%s\n' "$@"; } >"$LAUNCH_REPORT"
EOF
chmod +x "$root/usr/bin/model6284-ap"
launcher=$root/usr/libexec/model6284/model6284-ap-desktop
# XDG_DATA_HOME unset, set, relative (ignored): the folder made and entered.
check_launch() {
  local name=$1 expected=$2
  shift 2
  rm -f "$tmp/report"
  (cd / && env "$@" LAUNCH_REPORT="$tmp/report" "$launcher" --auto-run "a b") ||
    { fail "launcher ($name) failed"; return; }
  [ -d "$expected" ] || fail "launcher ($name) did not create $expected"
  [ "$(sed -n 1p "$tmp/report" 2>/dev/null)" = "$expected" ] ||
    fail "launcher ($name) started the program in '$(sed -n 1p "$tmp/report" 2>/dev/null)', not $expected"
  [ "$(sed -n '2,$p' "$tmp/report" 2>/dev/null)" = $'--auto-run\na b' ] ||
    fail "launcher ($name) did not pass the arguments on"
}
mkdir -p "$tmp/home"
check_launch "default" "$tmp/home/.local/share/model6284/DB" -u XDG_DATA_HOME HOME="$tmp/home"
check_launch "XDG_DATA_HOME" "$tmp/xdg/model6284/DB" HOME="$tmp/home" XDG_DATA_HOME="$tmp/xdg"
check_launch "relative XDG_DATA_HOME" "$tmp/home/.local/share/model6284/DB" HOME="$tmp/home" \
  XDG_DATA_HOME=relative/data
# A folder that cannot be made: the program still starts, where it was started.
touch "$tmp/file"
rm -f "$tmp/report"
(cd / && env LAUNCH_REPORT="$tmp/report" HOME="$tmp/home" XDG_DATA_HOME="$tmp/file" "$launcher" \
  2>/dev/null) || fail "launcher with an unusable data folder failed"
[ "$(sed -n 1p "$tmp/report" 2>/dev/null)" = / ] || fail "launcher did not start the program anyway"

# --- dpkg installs and removes it ------------------------------------------------------------------
# Into a dpkg root of its own (no chroot: a full system in the test would take minutes) whose
# database lists this machine's packages, so the Depends must be met by real Debian packages.
inst=$tmp/inst
mkdir -p "$inst/var/lib/dpkg/info" "$inst/var/lib/dpkg/updates"
cp /var/lib/dpkg/status "$inst/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$inst" --force-not-root --force-script-chrootless --log=/dev/null)
if ! "${dpkg_root[@]}" -i "$deb" >"$tmp/dpkg.log" 2>&1; then
  grep -v 'files list file for package' "$tmp/dpkg.log"
  fail "dpkg -i"
fi
[ -x "$inst/usr/bin/visa-query" ] || fail "dpkg did not install /usr/bin/visa-query"
if ! "${dpkg_root[@]}" -r model6284 >"$tmp/dpkg.log" 2>&1; then
  grep -v 'files list file for package' "$tmp/dpkg.log"
  fail "dpkg -r"
fi
[ ! -e "$inst/usr/bin/visa-query" ] || fail "dpkg -r left /usr/bin/visa-query"

# --- lintian ---------------------------------------------------------------------------------------
# Errors fail the test; warnings are shown. The package's overrides file names what is accepted.
lintian_status=0
lintian --fail-on error --display-info "$deb" >"$tmp/lintian.log" 2>&1 || lintian_status=$?
cat "$tmp/lintian.log"
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
