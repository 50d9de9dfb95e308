# Sourced by scripts/demo: what Windows' own tools show of the product once it has reported, in a fresh
# Windows 10 (build 19041) prefix: Security Center's read-only WMI view (root\SecurityCenter2) as a
# monitoring script reads it with Wine's cscript, and the product list of CLSID_WSCProductList as an
# inventory agent reads it (build/bin/product_list_client.exe), the product beside Windows' own (Windows
# Defender steps aside while the product's antivirus is on), with the substatus the product reported read
# back through IWscProduct2.
echo "== what Windows' tools show: Security Center's public view in a fresh Windows 10 (build 19041) prefix"
wineserver -k >/dev/null 2>&1
demo_public_previous_prefix=$WINEPREFIX
demo_public_prefix="$top/build/demo-public-prefix"
rm -rf "$demo_public_prefix"
scripts/prefix "$demo_public_prefix" --windows 10.0.19041 >/dev/null || exit 1
export WINEPREFIX="$demo_public_prefix"
(wineserver -p && wine cmd /c exit) </dev/null >/dev/null 2>&1
mkdir -p "$demo_public_prefix/drive_c/demo"
cp "$top/build/bin/product_list_client.exe" "$demo_public_prefix/drive_c/demo/"
# The query of the issue, each product's productState decoded in words as the public decoding reads it.
cat >"$demo_public_prefix/drive_c/demo/security_center.vbs" <<'VBS'
Function Words(state)
  Dim provider, running, signatures
  Select Case (state \ 65536) And 255
    Case 1: provider = "firewall"
    Case 2: provider = "automatic updates"
    Case 4: provider = "antivirus"
    Case 6: provider = "antivirus and automatic updates"
    Case 8: provider = "antispyware"
    Case Else: provider = "provider " & ((state \ 65536) And 255)
  End Select
  Select Case (state \ 4096) And 15
    Case 0: running = "off"
    Case 1: running = "on"
    Case 2: running = "snoozed"
    Case 3: running = "expired"
    Case Else: running = "state " & ((state \ 4096) And 15)
  End Select
  If ((state \ 16) And 15) = 0 Then signatures = "signatures up to date" Else signatures = "signatures out of date"
  If ((state \ 65536) And 255) = 1 Then signatures = "no signatures"
  If ((state \ 256) And 1) = 1 Then provider = "Windows' own " & provider
  Words = provider & ", " & running & ", " & signatures
End Function
Set center = GetObject("winmgmts:\\.\root\SecurityCenter2")
For Each name In Array("AntiVirusProduct", "AntiSpywareProduct", "FirewallProduct")
  For Each item In center.ExecQuery("SELECT * FROM " & name)
    WScript.Echo name & ": " & item.displayName & " " & item.productState
    WScript.Echo "    " & Words(item.productState) & "; instanceGuid " & item.instanceGuid & ", timestamp " & item.timestamp
  Next
Next
VBS

# Runs a program of the prefix with its output to a file and prints it (Wine's class moniker starts a
# surrogate, dllhost.exe, which stays and would hold a pipe open until the session ends).
demo_public_show() {
  local out="$demo_public_prefix/drive_c/demo/output.txt"
  echo "> $1"
  wine cmd /c "$1" >"$out" 2>/dev/null </dev/null
  tr -d '\r' <"$out" | sed 's/^/  /'
  demo_public_output=$(tr -d '\r' <"$out")
}
demo_public_expect() {
  if grep -qF -- "$1" <<<"$demo_public_output"; then
    echo "  shows: $1"
  else
    echo "  does NOT show: $1"
    failures=$((failures + 1))
  fi
}

step 0 "OrvikSvc.exe /svc /register /av_as /firewall"
step 0 "OrvikSvc.exe /svc /update /av_as /state:on /signatures:up_to_date /prot_sub:2"
step 0 "OrvikSvc.exe /svc /update /firewall /state:off"
echo "-- a monitoring script: GetObject(\"winmgmts:\\\\.\\root\\SecurityCenter2\").ExecQuery(\"SELECT * FROM ...\")"
demo_public_show 'cscript //nologo C:\demo\security_center.vbs'
demo_public_expect "AntiVirusProduct: Windows Defender 393472"
demo_public_expect "AntiVirusProduct: Orvik Antivirus 266240"
demo_public_expect "FirewallProduct: Orvik Antivirus 65536"
echo "-- an inventory agent: CLSID_WSCProductList, IWSCProductList and IWscProduct"
demo_public_show 'C:\demo\product_list_client.exe'
demo_public_expect 'antivirus name="Orvik Antivirus" state=on signatures=up_to_date'
# The protection-update substatus the product reported (/prot_sub:2), read back through IWscProduct2.
demo_public_expect 'substatus scan=no_action settings=no_action protection_update=action_recommended'
demo_public_expect 'firewall name="Windows Firewall" state=on'
demo_public_expect 'firewall name="Orvik Antivirus" state=off'
echo "-- after the antivirus unregistered"
step 0 "OrvikSvc.exe /svc /unregister /av_as"
demo_public_show 'cscript //nologo C:\demo\security_center.vbs'
if grep -q "^AntiVirusProduct: Orvik" <<<"$demo_public_output"; then
  echo "  still shows the product's antivirus"
  failures=$((failures + 1))
else
  echo "  shows no antivirus of the product"
fi
demo_public_expect "AntiVirusProduct: Windows Defender 397568"

# Back to the prefix the demo had before this section.
wineserver -k >/dev/null 2>&1
export WINEPREFIX="$demo_public_previous_prefix"
(wineserver -p && wine cmd /c exit) </dev/null >/dev/null 2>&1
