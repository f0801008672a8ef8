#!/bin/sh
# Runs an office test under a virtual X display with its own session bus; exits 77 (skipped)
# when the display server or the office is missing.
#   run_office_test.sh SCRIPT [ARG...]
for tool in xvfb-run dbus-run-session soffice; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
if [ ! -x /usr/bin/python3 ]; then
  echo "skipped: /usr/bin/python3 (with the office's Python bridge) is missing"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" dbus-run-session -- /usr/bin/python3 -u "$@"
