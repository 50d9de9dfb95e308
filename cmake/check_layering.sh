#!/usr/bin/env bash
# The library's layers: framework, generic and sysutil stand below everything else and include none of
# the higher folders; nothing but entry/ includes entry/. Prints each offending include, exits 1 if any.
set -u
cd "$(dirname "$0")/../wsc" || exit 2
status=0
check() {  # folder, pattern of folders it must not include
  local hits
  hits=$(grep -rnE "#include \"($2)/" "$1" 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "$1 includes a higher layer:"
    echo "$hits"
    status=1
  fi
}
higher='entry|reporting|actions|branding|setupkit|crashguard'
for lower in framework generic sysutil; do check "$lower" "$higher"; done
for middle in reporting actions branding setupkit crashguard; do [ -d "$middle" ] && check "$middle" entry; done
[ "$status" -eq 0 ] && echo "layers: no include reaches upwards"
exit "$status"
