#!/bin/sh
# The VISA library exports exactly the functions its version script names: the VISA interface
# and nothing of its insides. usage: exports_test.sh LIBRARY VERSION_SCRIPT
lib=$1
map=$2
command -v nm >/dev/null 2>&1 || { echo "skipped: nm is not installed"; exit 77; }
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
listed=$(sed -n '/global:/,/local:/p' "$map" | tr ' ;' '\n\n' | grep '^vi' | sort -u)
if [ "$exported" != "$listed" ]; then
  echo "exported, not listed:"
  echo "$exported" | grep -vxF -e "$listed"
  echo "listed, not exported:"
  echo "$listed" | grep -vxF -e "$exported"
  exit 1
fi
echo "exports: $(echo "$exported" | wc -l) VISA functions, nothing else"
