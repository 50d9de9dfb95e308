# ---- the crash guard: minidumps in the log folder ----
# Sourced by scripts/demo (step, failures and the current WINEPREFIX at hand): a run that raises a fatal
# leaves a minidump, written by Vexdump32.exe, in the log folder; dump_reader prints its streams.
# Prints what dump_reader reads from the minidump $1, indented, and keeps it in dump_read.
read_dump() {
  dump_read=$(wine "$top/build/bin/dump_reader.exe" "$(winepath -w "$1" 2>/dev/null)" 2>/dev/null | tr -d '\r')
  sed 's/^/  /' <<<"$dump_read"
}

echo "== the crash guard: a fatal raised in a run leaves a minidump in the log folder"
crash_log_folder="$WINEPREFIX/drive_c/ProgramData/Orvik Software/Orvik/log"
rm -f "$crash_log_folder"/*.mdmp
step 87 "wsc_relay.exe stray-argument"
echo "-- an error leaves none: the service mode from an untrusted parent"
step 5 "wsc_relay.exe /svc /update /av_as /state:on /signatures:up_to_date"
crash_dumps=("$crash_log_folder"/*.mdmp)
echo "(C:\\ProgramData\\Orvik Software\\Orvik\\log: ${#crash_dumps[@]} dump(s))"
if [ "${#crash_dumps[@]}" -eq 1 ] && [ -f "${crash_dumps[0]}" ]; then
  read_dump "${crash_dumps[0]}"
  crash_read=$dump_read
  if grep -q "signature MDMP" <<<"$crash_read" && grep -q "exception 0xE06D7363" <<<"$crash_read" &&
    grep -q 'comment "Dumped by CrashHandlerCause: VectoredExceptionHandler"' <<<"$crash_read"; then
    echo "  the dump reads back: the fatal's exception and the crash guard's comment"
  else
    echo "  the dump does NOT read back as expected"
    failures=$((failures + 1))
  fi
else
  echo "  expected exactly one dump"
  failures=$((failures + 1))
fi
echo "(wsc.log, the crash guard's entries)"
grep "crashguard:" "$crash_log_folder/wsc.log" 2>/dev/null | tr -d '\r' | tail -n 3 | sed 's/^/  /'

echo "== the crash guard: a stack overflow on a worker thread of a guarded process leaves one dump"
# crash_host.exe is a test host of the library that installs the crash guard as the product does; the
# overflowed thread has a few KB of stack left, so the dump is written by the crash-handling thread.
overflow_folder="$WINEPREFIX/drive_c/demo-overflow"
rm -rf "$overflow_folder" && mkdir -p "$overflow_folder/dumps"
overflow_host=$(winepath -w "$top/build/bin/crash_host.exe" 2>/dev/null)
echo "> crash_host.exe C:\\demo-overflow\\dumps C:\\demo-overflow\\crash.log overflow-worker"
overflow_out=$(timeout 120 wine cmd /c \
  "$overflow_host C:\\demo-overflow\\dumps C:\\demo-overflow\\crash.log overflow-worker & echo rc=%ERRORLEVEL%" \
  2>/dev/null | tr -d '\r')
sed '/^rc=/d' <<<"$overflow_out" | sed 's/^/  /'
overflow_code=$(sed -n 's/^rc=//p' <<<"$overflow_out" | tail -n 1)
overflow_worker=$(sed -n 's/^worker //p' <<<"$overflow_out")
overflow_dumps=("$overflow_folder"/dumps/*.mdmp)
# -1073741571 is 0xC00000FD, the stack overflow's code, as cmd prints it
if [ "$overflow_code" = "-1073741571" ] && [ "${#overflow_dumps[@]}" -eq 1 ] && [ -f "${overflow_dumps[0]}" ]; then
  read_dump "${overflow_dumps[0]}"
  if grep -q "exception 0xC00000FD on thread $overflow_worker\$" <<<"$dump_read"; then
    echo "  exit code 0xC00000FD; the dump names the overflowing worker ($overflow_worker)"
  else
    echo "  the dump does NOT name the overflowing worker"
    failures=$((failures + 1))
  fi
else
  echo "  expected exit code -1073741571 (0xC00000FD) and one dump, got $overflow_code and ${#overflow_dumps[@]}"
  failures=$((failures + 1))
fi
grep "crashguard:" "$overflow_folder/crash.log" 2>/dev/null | tr -d '\r' | tail -n 1 | sed 's/^/  /'
