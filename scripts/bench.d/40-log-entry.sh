# The log's cost per entry: bench/log_bench.cpp beside the log.dll of this tree and beside the one of
# WSC_BENCH_LOG_BEFORE (default 87250a6, the log before its folder was held open as a chain of checked
# handles: one check of the folder by path and one open by path per entry), each run three times in turn.
# Sourced by scripts/bench with $top, $prefix and $program set.
log_before_rev=$(git -C "$top" rev-parse --verify -q "${WSC_BENCH_LOG_BEFORE:-87250a6}^{commit}") || {
  echo "bench: no commit ${WSC_BENCH_LOG_BEFORE:-87250a6} for the log before" >&2; return 1; }
log_before_src="$top/build/log-before-src"
if [ "$(cat "$log_before_src/.commit" 2>/dev/null)" != "$log_before_rev" ]; then
  rm -rf "$log_before_src"
  mkdir -p "$log_before_src"
  git -C "$top" archive "$log_before_rev" | tar -x -C "$log_before_src"
  echo "$log_before_rev" > "$log_before_src/.commit"
fi
( cd "$log_before_src"
  [ -f build/CMakeCache.txt ] || cmake --preset default >/dev/null
  cmake --build build --parallel "${WSC_BUILD_JOBS:-$(nproc)}" --target log >/dev/null ) || {
  echo "bench: building the log before failed" >&2; return 1; }

log_bench_root="$prefix/drive_c/log-bench"
rm -rf "$log_bench_root"
for kind in before after; do
  mkdir -p "$log_bench_root/$kind"
  cp -f "$top/build/bin/log_bench.exe" "$top/build/bin/dll_loader.dll" "$log_bench_root/$kind/"
done
cp -f "$log_before_src/build/bin/log.dll" "$log_bench_root/before/"
cp -f "$top/build/bin/log.dll" "$log_bench_root/after/"
for f in "$log_bench_root"/*/*; do i686-w64-mingw32-strip --strip-debug "$f"; done

declare -A log_figures
for run in 1 2 3; do
  for kind in before after; do
    out=$(wine "$log_bench_root/$kind/log_bench.exe" "C:\\log-bench\\$kind\\files" 2>/dev/null | tr -d '\r')
    log_figures[$kind-log]+="$(sed -n 's/^log entry through log.dll: \([0-9.]*\) us$/\1/p' <<<"$out") "
    log_figures[$kind-floor]+="$(sed -n 's/^log entry floor: \([0-9.]*\) us$/\1/p' <<<"$out") "
  done
done
log_median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
after=$(log_median "${log_figures[after-log]}")
before=$(log_median "${log_figures[before-log]}")
floor=$(log_median "${log_figures[after-floor]}")
echo "log: cost per entry, medians of 3 runs of 11 rounds of 500 entries"
awk -v a="$after" -v b="$before" -v f="$floor" 'BEGIN {
  printf "log entry, now vs before (%s)                      %8.1f us / %8.1f us = %.3f  (information)\n", "'"${log_before_rev:0:7}"'", a, b, a / b
  printf "log entry, now vs its floor                           %8.1f us / %8.1f us = %.3f  (information)\n", a, f, a / f
}'
