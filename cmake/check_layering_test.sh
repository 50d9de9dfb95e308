#!/usr/bin/env bash
# The layering check's own test: in a copy of the folders the rules name, every pair of a folder and a
# folder it must not include is planted and must be caught, every include it may make must pass, each
# include form must be read, a missing folder must be refused, and this tree must pass.
set -u
here=$(cd "$(dirname "$0")" && pwd)
check="$here/check_layering.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

library="framework generic sysutil vocabulary reporting actions branding setupkit crashguard entry"
outside="../win32 ../interfaces ../standin_common ../suite ../seccenter"

# The rules: folders | the folders they must not include. A folder a rule does not name may be included.
rules=(
  "framework generic sysutil|entry vocabulary reporting actions branding setupkit crashguard"
  "vocabulary|entry reporting actions branding setupkit crashguard"
  "reporting|entry actions"
  "actions branding setupkit crashguard|entry"
  "$outside|wsc $library"
)

tree() {  # a clean skeleton of the folders the rules name: the library's, then those beside it
  local folder
  rm -rf "${work:?}"/*
  for folder in $library $outside; do
    mkdir -p "$work/wsc/$folder"
    printf '#include "%s/own.h"\n#include <windows.h>\n' "${folder#../}" >"$work/wsc/$folder/own.cpp"
  done
}

# Plants `line` in `folder` and expects it caught: exit 1, the line reported by its file and number.
expect_caught() {  # folder, line
  local out rc
  printf '%s\n' "$2" >"$work/wsc/$1/planted.cpp"
  out=$(bash "$check" "$work/wsc")
  rc=$?
  rm -f "$work/wsc/$1/planted.cpp"
  [ "$rc" -eq 1 ] || fail "'$2' in $1/ gave exit $rc, not 1: $out"
  case "$out" in
    *"planted.cpp:1:$2"*) ;;
    *) fail "'$2' in $1/ not reported: $out" ;;
  esac
}

tree
out=$(bash "$check" "$work/wsc") || fail "a clean tree is refused: $out"

# Every pair of every rule, caught.
for rule in "${rules[@]}"; do
  for folder in ${rule%%|*}; do
    for banned in ${rule#*|}; do
      expect_caught "$folder" "#include \"$banned/planted.h\""
    done
  done
done

# Everything a rule leaves to a folder of the library stays allowed: the other library folders.
for rule in "${rules[@]}"; do
  for folder in ${rule%%|*}; do
    case "$folder" in ../*) continue ;; esac
    allowed=""
    for other in $library; do
      case " ${rule#*|} " in *" $other "*) ;; *) allowed+="#include \"$other/x.h\""$'\n' ;; esac
    done
    printf '%s' "$allowed" >"$work/wsc/$folder/allowed.cpp"
    out=$(bash "$check" "$work/wsc") || fail "allowed includes of $folder/ are refused: $out"
    rm -f "$work/wsc/$folder/allowed.cpp"
  done
done
# entry/ stands on everything.
for other in $library; do printf '#include "%s/x.h"\n' "$other"; done >"$work/wsc/entry/allowed.cpp"
out=$(bash "$check" "$work/wsc") || fail "entry/ including the library is refused: $out"
rm -f "$work/wsc/entry/allowed.cpp"

# Every include form counts: folder, planted line.
while IFS='|' read -r folder line; do
  expect_caught "$folder" "$line"
done <<'PLANTED'
reporting|#include <actions/x.h>
reporting|  #  include "entry/run.h"
reporting|#include"../actions/x.h"
sysutil|#	include <reporting/x.h>
actions|#include "../entry/run.h"
crashguard|#include <entry/run.h>
../suite|#include "sysutil/scoped_handle.h"
../win32|#include "../wsc/framework/exceptions.h"
../seccenter|#include <framework/log.h>
../standin_common|#include "generic/strings/nocase.h"
../interfaces|#include "wsc/entry/run.h"
PLANTED

# What only looks like an include of a higher layer, and the shared headers beside the library, pass.
printf '// #include "actions/x.h" is text, not an include\n#include "actions_state.h"\n' \
  >>"$work/wsc/reporting/own.cpp"
printf '#include "ksn/sysutil/scoped_handle.h"\n#include "ksn/log/log_module.h"\n#include "wsc_isv.h"\n' \
  >>"$work/suite/own.cpp"
out=$(bash "$check" "$work/wsc") || fail "allowed includes are refused: $out"

tree
rm -rf "$work/wsc/reporting" "$work/seccenter"
out=$(bash "$check" "$work/wsc")
rc=$?
[ "$rc" -eq 2 ] || fail "a missing folder gave exit $rc, not 2: $out"
case "$out" in *"folder reporting is missing"*) ;; *) fail "a missing folder is not named: $out" ;; esac
case "$out" in *"folder ../seccenter is missing"*) ;; *) fail "a missing folder beside the library is not named: $out" ;; esac

out=$(bash "$check" "$work/no-such-tree")
[ $? -eq 2 ] || fail "a missing root is not refused: $out"

out=$(bash "$check") || fail "this tree: $out"
echo "$out"
[ "$failures" -eq 0 ] && echo "layering check: every rule's planted violations caught, allowed includes passed, missing folders refused"
exit $(( failures > 0 ))
