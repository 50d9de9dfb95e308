#!/usr/bin/env bash
# The layering check's own test: it must catch each include form planted in a copy of the library's
# folders, fail on a missing folder, and pass on this tree.
set -u
here=$(cd "$(dirname "$0")" && pwd)
check="$here/check_layering.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

tree() {  # a clean skeleton of the folders the rules name: the library's, then those beside it
  local folder
  rm -rf "${work:?}"/*
  for folder in framework generic sysutil vocabulary reporting actions branding setupkit crashguard entry \
                ../win32 ../interfaces ../standin_common ../suite ../seccenter; do
    mkdir -p "$work/wsc/$folder"
    printf '#include "%s/own.h"\n#include <windows.h>\n' "${folder#../}" >"$work/wsc/$folder/own.cpp"
  done
}

tree
out=$(bash "$check" "$work/wsc") || fail "a clean tree is refused: $out"

# folder, planted line: each must be reported, by its file and line.
while IFS='|' read -r folder line; do
  tree
  printf '// planted\n%s\n' "$line" >>"$work/wsc/$folder/own.cpp"
  out=$(bash "$check" "$work/wsc")
  rc=$?
  [ "$rc" -eq 1 ] || fail "'$line' in $folder/ gave exit $rc, not 1: $out"
  case "$out" in
    *"own.cpp:4:$line"*) ;;
    *) fail "'$line' in $folder/ not reported: $out" ;;
  esac
done <<'PLANTED'
reporting|#include "actions/product_state.h"
reporting|#include <actions/x.h>
reporting|  #  include "entry/run.h"
reporting|#include"../actions/x.h"
sysutil|#	include <reporting/x.h>
framework|#include "vocabulary/product_state.h"
vocabulary|#include "actions/x.h"
actions|#include "../entry/run.h"
crashguard|#include <entry/run.h>
../suite|#include "sysutil/scoped_handle.h"
../win32|#include "../wsc/framework/exceptions.h"
../seccenter|#include <framework/log.h>
../standin_common|#include "generic/strings/nocase.h"
../interfaces|#include "wsc/entry/run.h"
PLANTED

# Allowed includes stay allowed.
tree
printf '#include "reporting/x.h"\n#include "vocabulary/product_state.h"\n' >>"$work/wsc/actions/own.cpp"
printf '#include "vocabulary/product_state.h"\n// #include "actions/x.h" is text, not an include\n' \
  >>"$work/wsc/reporting/own.cpp"
printf '#include "ksn/sysutil/scoped_handle.h"\n#include "ksn/log/log_module.h"\n' >>"$work/suite/own.cpp"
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
[ "$failures" -eq 0 ] && echo "layering check: planted violations caught, missing folders refused"
exit $(( failures > 0 ))
