# Security Center acting on the product, in the reporting prefix (WINEPREFIX): it starts the registered
# relay with /AV, /AS or /FW as a user's click in its window would (wscctl act), and the relay turns the
# file system shield on or off through the engine control library, starts the firewall through its
# library or opens the user interface. The engine, the firewall and the user interface are stand-ins,
# shown by suitectl; Security Center's view by wscctl.

# Runs `wscctl act KIND REQUEST` and checks the exit code of the relay it started.
acts() {
  local expected=$1; shift
  echo "> wscctl act $*"
  local out code
  out=$(wine cmd /c "wscctl act $*" 2>&1 | tr -d '\r')
  sed 's/^/  /' <<<"$out"
  code=$(sed -n 's/^exit code \(-\{0,1\}[0-9]*\) .*/\1/p' <<<"$out" | tail -n 1)
  if [ "$code" = "$expected" ]; then
    echo "  the relay ended with $code, as expected"
  else
    echo "  the relay ended with '$code', expected $expected"
    failures=$((failures + 1))
  fi
}

# Prints what the stand-ins show and checks it against an extended regular expression on their JSON status.
stand_ins_show() {
  local pattern=$1
  wine cmd /c "suitectl status" 2>/dev/null | tr -d '\r' | sed 's/^/  | /'
  if wine cmd /c "suitectl status --json" 2>/dev/null | tr -d '\r\n' | grep -Eq "$pattern"; then
    echo "  the stand-ins show: $pattern"
  else
    echo "  the stand-ins do NOT show: $pattern"
    failures=$((failures + 1))
  fi
}

echo "== Security Center acting on the product: shield, firewall and user interface (stand-ins: suitectl)"
wine cmd /c "suitectl reset" >/dev/null 2>&1
stand_ins_show '"name": "FileSystemShield", "state": "stopped".*"firewall": "stopped"'
echo "-- turn protection on: the shield provider is started and the antivirus reported on"
acts 0 av enable
shows '"kind": "av"[^}]*"state": "on", "signatures": "up_to_date"'
stand_ins_show '"name": "FileSystemShield", "state": "running"'
echo "-- turn protection off: refused, the caller is not the Security Center service (no Wine process is)"
acts 5 av disable
shows '"kind": "av"[^}]*"state": "on"'
stand_ins_show '"name": "FileSystemShield", "state": "running"'
echo "-- turn the firewall on"
acts 0 fw enable
shows '"kind": "fw"[^}]*"state": "on"'
stand_ins_show '"firewall": "running"'
echo "-- open the product: the user interface is started with /wsc"
acts 0 av launch
shows '"kind": "av"[^}]*"state": "on"'
ui_started=
for _ in $(seq 1 50); do
  ui_started=$(wine cmd /c "suitectl journal" 2>/dev/null | tr -d '\r' | grep ' OrvikUI.start(' || true)
  [ -n "$ui_started" ] && break
  sleep 0.2
done
if grep -q '/wsc' <<<"$ui_started"; then
  echo "  the user interface started: ${ui_started#* * }"
else
  echo "  the user interface did NOT start with /wsc"
  failures=$((failures + 1))
fi
echo "(what the engine, the firewall and the user interface were asked: suitectl journal)"
wine cmd /c "suitectl journal" 2>/dev/null | tr -d '\r' | cut -d' ' -f3- | sed 's/^/  /'
echo "(C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log, the entries of these requests)"
grep -E "wsc started: '.*/(AV|FW)|filesystem shield|call not allowed|Starting FW|launching UI" \
  "$WINEPREFIX/drive_c/ProgramData/Orvik Software/Orvik/log/wsc.log" 2>/dev/null | tr -d '\r' | tail -n 10 |
  cut -d' ' -f5- | sed 's/^/  /'
