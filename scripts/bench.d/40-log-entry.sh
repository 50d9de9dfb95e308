# The log's cost per entry: bench/log_bench.cpp beside the log.dll of this tree, against its floor (the
# same line appended with the calls an entry must make), three runs in turn. With WSC_BENCH_LOG_BEFORE (a
# commit whose log module has this tree's interface), also beside that commit's log.dll, built from its
# files into build/log-before-src. Sourced by scripts/bench with $top, $prefix and $program set.
log_kinds=(now)
if [ -n "${WSC_BENCH_LOG_BEFORE:-}" ]; then
  log_before_rev=$(git -C "$top" rev-parse --verify -q "$WSC_BENCH_LOG_BEFORE^{commit}") || {
    echo "bench: no commit $WSC_BENCH_LOG_BEFORE for the log before" >&2; return 1; }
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
  log_kinds+=(before)
fi

# Each beside its log.dll, the loader and the runtime DLLs the program folder holds, stripped as shipped.
log_bench_root="$prefix/drive_c/log-bench"
rm -rf "$log_bench_root"
for kind in "${log_kinds[@]}"; do
  mkdir -p "$log_bench_root/$kind"
  for f in log_bench.exe dll_loader.dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll; do
    cp -f "$top/build/bin/$f" "$log_bench_root/$kind/"
  done
done
cp -f "$top/build/bin/log.dll" "$log_bench_root/now/"
[ -n "${log_before_src:-}" ] && cp -f "$log_before_src/build/bin/log.dll" "$log_bench_root/before/"
for f in "$log_bench_root"/*/*; do i686-w64-mingw32-strip --strip-debug "$f"; done

declare -A log_figures
for run in 1 2 3; do
  for kind in "${log_kinds[@]}"; do
    out=$(wine "$log_bench_root/$kind/log_bench.exe" "C:\\log-bench\\$kind\\files" 2>/dev/null | tr -d '\r')
    log_figures[$kind-log]+="$(sed -n 's/^log entry through log.dll: \([0-9.]*\) us$/\1/p' <<<"$out") "
    log_figures[$kind-floor]+="$(sed -n 's/^log entry floor: \([0-9.]*\) us$/\1/p' <<<"$out") "
  done
done
log_median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
now=$(log_median "${log_figures[now-log]}")
floor=$(log_median "${log_figures[now-floor]}")
echo "log: cost per entry, medians of 3 runs of 11 rounds of 500 entries"
awk -v a="$now" -v f="$floor" 'BEGIN {
  printf "log entry through log.dll vs its floor                %8.1f us / %8.1f us = %.3f  (information)\n", a, f, a / f
}'
if [ -n "${log_before_src:-}" ]; then
  before=$(log_median "${log_figures[before-log]}")
  awk -v a="$now" -v b="$before" -v c="${log_before_rev:0:7}" 'BEGIN {
    printf "log entry, this tree vs %s                       %8.1f us / %8.1f us = %.3f  (information)\n", c, a, b, a / b
  }'
fi
