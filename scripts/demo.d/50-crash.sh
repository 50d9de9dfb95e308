# ---- the crash guard: minidumps in the log folder ----
# Sourced by scripts/demo (step, failures and the current WINEPREFIX at hand): a run that raises a fatal
# leaves a minidump, written by Vexdump32.exe, in the log folder; dump_reader prints its streams.
echo "== the crash guard: a fatal raised in a run leaves a minidump in the log folder"
crash_log_folder="$WINEPREFIX/drive_c/ProgramData/Orvik Software/Orvik/log"
rm -f "$crash_log_folder"/*.mdmp
step 87 "wsc_relay.exe stray-argument"
echo "-- an error leaves none: the service mode from an untrusted parent"
step 5 "wsc_relay.exe /svc /update /av_as /state:on /signatures:up_to_date"
crash_dumps=("$crash_log_folder"/*.mdmp)
echo "(C:\\ProgramData\\Orvik Software\\Orvik\\log: ${#crash_dumps[@]} dump(s))"
if [ "${#crash_dumps[@]}" -eq 1 ] && [ -f "${crash_dumps[0]}" ]; then
  crash_read=$(wine "$top/build/bin/dump_reader.exe" "$(winepath -w "${crash_dumps[0]}" 2>/dev/null)" 2>/dev/null |
    tr -d '\r')
  sed 's/^/  /' <<<"$crash_read"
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
