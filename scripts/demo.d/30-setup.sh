# ---- the product update (sourced by scripts/demo) ----
# Security Center's /AV /update makes the library run the setup program twice with the setup library's
# companion beside it. Security Center's request (wscctl act av update starts the relay with /AV /update)
# in the current demo prefix, against the setup stand-ins; setupctl shows what ran.
echo "== the product update: setupkit.exe /setupop:update_setup, then the new directory's /setupop:update_vps_and_program"

# Runs Security Center's update request and checks the relay's exit code that wscctl reports.
security_center_asks_update() {
  local expected=$1
  echo "> wscctl act av update"
  local out
  out=$(wine cmd /c "wscctl act av update" 2>&1 | tr -d '\r')
  sed 's/^/  /' <<<"$out"
  if grep -q "exit code $expected " <<<"$out"; then
    echo "  the relay ended with $expected, as expected"
  else
    echo "  the relay did NOT end with $expected"
    failures=$((failures + 1))
  fi
}

# Checks the setup journal against an extended regular expression over its lines joined by "|".
setup_journal_shows() {
  local pattern=$1
  if wine cmd /c "setupctl journal" 2>/dev/null | tr -d '\r' | tr '\n' '|' | grep -Eq "$pattern"; then
    echo "  the setup journal shows: $pattern"
  else
    echo "  the setup journal does NOT show: $pattern"
    failures=$((failures + 1))
  fi
}

step 0 "setupctl reset"
security_center_asks_update 0
step 0 "setupctl journal"
setup_journal_shows ' sbr setup launcher=[0-9]+ "Updating the product" "Please wait while the update is installed\." '
setup_journal_shows ' setupkit setup update_setup wait=yes exit=0 companions=[0-9]+ [^|]*\|[^|]* setupkit New update_vps_and_program wait=yes exit=0 companions=[0-9]+ '
step 0 "setupctl status"
if wine cmd /c "setupctl status" 2>/dev/null | tr -d '\r' | grep -q '^companions running: none$'; then
  echo "  the companion was ended after the setup"
else
  echo "  the companion is still running"
  failures=$((failures + 1))
fi
echo "-- the first run ends with 1603: the update stops there and answers 1603"
step 0 "setupctl reset"
step 0 "setupctl script update_setup exit 1603"
security_center_asks_update 1603
step 0 "setupctl journal"
setup_journal_shows ' setupkit setup update_setup wait=yes exit=1603 '
if wine cmd /c "setupctl journal" 2>/dev/null | grep -q update_vps_and_program; then
  echo "  the second setup run took place after all"
  failures=$((failures + 1))
else
  echo "  no second setup run"
fi
step 0 "setupctl reset"
echo "(C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log, the setup entries)"
grep -E "setup update|companion" "$WINEPREFIX/drive_c/ProgramData/Orvik Software/Orvik/log/wsc.log" 2>/dev/null |
  tr -d '\r' | tail -n 6 | sed 's/^/  /'
# ---- end of the product update ----
