#!/usr/bin/env bash
# The library's layers: framework, generic and sysutil stand below everything else and include none of
# the higher folders; vocabulary (the product state words) stands on them alone; reporting includes
# neither actions nor entry; nothing but entry/ includes entry/. Outside the library, the modules and
# programs that ship or stand in beside it (win32/ the Win32 foundation, interfaces/, standin_common/,
# suite/, seccenter/) include nothing of it: what they share with it lives in win32/ and interfaces/. Every
# include form counts: quotes or angle brackets, blanks around the "#", a path climbing out with "../".
# Prints each offending include and exits 1 if any; exits 2 when a folder of the rules is missing or
# cannot be read.
# Usage: check_layering.sh [ROOT]   (ROOT: the library's folder, wsc/ of this tree by default; the other
#                                    folders are its siblings)
set -u
root=${1:-"$(dirname "$0")/../wsc"}
cd "$root" 2>/dev/null || { echo "layers: cannot enter $root"; exit 2; }
status=0
check() {  # folder, pattern of folders it must not include[, what those folders are]
  local hits grep_status
  if [ ! -d "$1" ]; then
    echo "layers: folder $1 is missing under $root"
    status=2
    return
  fi
  hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]([.][.]/)*($2)/" "$1")
  grep_status=$?
  if [ "$grep_status" -gt 1 ]; then
    echo "layers: cannot read $1"
    status=2
  elif [ -n "$hits" ]; then
    echo "$1 includes ${3:-a higher layer}:"
    echo "$hits"
    [ "$status" -eq 0 ] && status=1
  fi
}
middle='reporting|actions|branding|setupkit|crashguard'
for lower in framework generic sysutil; do check "$lower" "entry|vocabulary|$middle"; done
check vocabulary "entry|$middle"
check reporting "entry|actions"
for folder in actions branding setupkit crashguard; do check "$folder" entry; done
library="wsc|framework|generic|sysutil|entry|vocabulary|reporting|actions|branding|setupkit|crashguard"
for outside in win32 interfaces standin_common suite seccenter; do check "../$outside" "$library" "the library"; done
[ "$status" -eq 0 ] && echo "layers: no include reaches upwards"
exit "$status"
