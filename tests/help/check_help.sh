#!/usr/bin/env bash
# Every script and every tool a reader runs by hand answers -h and --help with its usage and exit code 0
# and does nothing else: no file appears where it runs, in its home or, for a script, in the tree it
# belongs to. An unknown option gets the usage on standard error and exit code 2, also leaving nothing.
#   check_help.sh SOURCE_DIR BUILD_DIR
set -u
top=$1
build=$2
scratch=$(mktemp -d)
results=$(mktemp -d)
trap 'rm -rf "$scratch" "$results"' EXIT

# The scripts run from a copy of scripts/ in an otherwise empty tree: one that went to work instead of
# answering would make its build folder, prefix or certificates there, where the snapshot shows them.
mkdir -p "$scratch/tree" "$scratch/cwd" "$scratch/home"
cp -r "$top/scripts" "$scratch/tree/"
snapshot() { (cd "$scratch" && find . -printf '%p %s %T@\n' | sort); }

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# check STATUS NAME COMMAND...: runs the command in the scratch folder and checks its exit status, that the
# usage went to standard output (status 0) or standard error (status 2), and that no file came or went.
check() {
  local expected=$1 name=$2
  shift 2
  local before status stream
  before=$(snapshot)
  (cd "$scratch/cwd" && HOME="$scratch/home" "$@" </dev/null >"$results/out" 2>"$results/err")
  status=$?
  [ "$expected" -eq 0 ] && stream="$results/out" || stream="$results/err"
  [ "$status" -eq "$expected" ] || fail "$name: exit status $status, expected $expected"
  grep -q 'usage: ' "$stream" || fail "$name: no usage on $( [ "$expected" -eq 0 ] && echo standard output || echo standard error): $(head -c 300 "$results/out" "$results/err")"
  [ "$(snapshot)" = "$before" ] || fail "$name: left files behind: $(diff <(echo "$before") <(snapshot) | head -n 5)"
}

scripts=()
for script in "$scratch/tree/scripts"/*; do
  [ -f "$script" ] && [ -x "$script" ] && scripts+=("$script")
done
[ "${#scripts[@]}" -gt 0 ] || fail "no scripts found in $top/scripts"
for script in "${scripts[@]}"; do
  name="scripts/$(basename "$script")"
  check 0 "$name -h" "$script" -h
  check 0 "$name --help" "$script" --help
  # scripts/test hands every other argument to ctest, which judges its own options.
  [ "$(basename "$script")" = test ] || check 2 "$name --no-such-option" "$script" --no-such-option
done

# The Windows tools of the build, under Wine in the test prefix.
for tool in wscctl suitectl setupctl dump_reader trust_root install_folders product_list_client wmi_client \
    brand_probe; do
  image="$build/bin/$tool.exe"
  [ -f "$image" ] || { fail "$tool: $image is missing"; continue; }
  check 0 "$tool -h" "$build/wine-run" "$image" -h
  check 0 "$tool --help" "$build/wine-run" "$image" --help
  check 2 "$tool --no-such-option" "$build/wine-run" "$image" --no-such-option
done

[ "$failures" -eq 0 ] && echo "every script and tool answers -h and --help" || exit 1
