# What a relay run asks of the wineserver, the product against its floor: every request is a round trip
# to the server process (tens of microseconds each here), so the difference by kind says where the
# library's own time goes. Counted from the server's own trace (wineserver -d1) over every process a run
# makes work for, for both jobs; each run is made twice and the second counted (the first registers with
# the stand-in Security Center). The product runs from the program folder under the antivirus service, its
# trusted parent; the floor from a sibling folder under a copy of it (the floor does not act on the trust
# answer). Sourced by scripts/bench with $top, $prefix and $program set.
# shellcheck shell=bash disable=SC2154 # $program comes from scripts/bench
requests_floor="$program-requests-floor"
rm -rf "$requests_floor"
mkdir -p "$requests_floor"
for f in wsc_relay.exe OrvikSvc.exe libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll; do
  cp -f "$program/$f" "$requests_floor/"
done
cp -f "$program/wsc_floor.dll" "$requests_floor/wsc.dll"

requests_trace=$(mktemp)
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
wineserver -f -d1 2>"$requests_trace" &
requests_server=$!
wine cmd /c exit </dev/null >/dev/null 2>&1

# The replies (one per request) of the traced lines from $2 on, by request name: "COUNT NAME" lines.
requests_by_kind() {
  tail -n +"$1" "$requests_trace" | sed -n 's/^[0-9a-f]*: \([a-z_0-9]*\)() = .*/\1/p' | sort | uniq -c
}

# Runs the program $2 with the options that follow twice; keeps the second run's requests by kind in the
# file $1.
requests_of_run() {
  local into=$1 from
  shift
  wine "$@" </dev/null >/dev/null 2>&1
  sleep 0.5
  from=$(($(wc -l <"$requests_trace") + 1))
  wine "$@" </dev/null >/dev/null 2>&1
  sleep 0.5
  requests_by_kind "$from" >"$into"
}

svc_options=(/svc /update /av_as /firewall /state:on /signatures:up_to_date)
requests_dir=$(mktemp -d)
requests_of_run "$requests_dir/product-nothing" "$program/wsc_relay.exe"
requests_of_run "$requests_dir/floor-nothing" "$requests_floor/wsc_relay.exe"
requests_of_run "$requests_dir/product-svc" "$program/OrvikSvc.exe" "${svc_options[@]}"
requests_of_run "$requests_dir/floor-svc" "$requests_floor/OrvikSvc.exe" "${svc_options[@]}"

wineserver -k >/dev/null 2>&1
wait "$requests_server" 2>/dev/null
(wineserver -p && wine cmd /c exit) </dev/null >/dev/null 2>&1

echo "wineserver requests of a run (every process it makes work for; second of two runs)"
for job in nothing svc; do
  name=$([ "$job" = svc ] && echo "svc update" || echo "run asking nothing")
  product=$(awk '{ n += $1 } END { print n + 0 }' "$requests_dir/product-$job")
  floor=$(awk '{ n += $1 } END { print n + 0 }' "$requests_dir/floor-$job")
  awk -v name="$name" -v a="$product" -v f="$floor" 'BEGIN {
    printf "relay %-18s wineserver requests, product vs floor %8d / %8d = %.3f  (information)\n", name, a, f,
      (f > 0 ? a / f : 0)
  }'
  # By kind, the product's count less the floor's, largest first; differences of one are left out.
  kinds=$(join -1 2 -2 2 -a 1 -a 2 -e 0 -o 0,1.1,2.1 <(sort -k 2,2 "$requests_dir/product-$job") \
            <(sort -k 2,2 "$requests_dir/floor-$job") |
          awk '{ d = $2 - $3; if (d >= 2 || d <= -2) printf "%d %s\n", d, $1 }' | sort -k 1,1nr |
          awk '{ printf " %s %s%d;", $2, ($1 > 0 ? "+" : ""), $1 }')
  echo "    read with: $name, requests by kind, the product's less the floor's:$kinds"
done
rm -rf "$requests_dir" "$requests_floor" "$requests_trace"
