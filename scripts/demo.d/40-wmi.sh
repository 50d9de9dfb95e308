# Sourced by scripts/demo: one report through WMI, in a fresh Windows XP (5.1 SP3) prefix, where Security
# Center has no ISV interfaces and learns of the product from its instance in root\SecurityCenter.
echo "== reporting through WMI: a fresh Windows XP (5.1 SP3) prefix"
wineserver -k >/dev/null 2>&1
demo_wmi_previous_prefix=$WINEPREFIX
demo_wmi_prefix="$top/build/demo-xp-prefix"
rm -rf "$demo_wmi_prefix"
scripts/prefix "$demo_wmi_prefix" --windows 5.1.2600sp3 >/dev/null || exit 1
export WINEPREFIX="$demo_wmi_prefix"
(wineserver -p && wine cmd /c exit) </dev/null >/dev/null 2>&1

step 0 "OrvikSvc.exe /svc /update /av_as /state:on /signatures:up_to_date"
shows '"wmi_instances": \[ *\{"namespace": "root\\\\SecurityCenter", "class": "AntiVirusProduct", "instance_guid": "\{3c8e2f60-9a7d-4e15-8c4b-6d0f1e7a52b9\}"[^]]*"name": "productUptoDate", "type": "VT_BOOL", "value": -1\}, \{"name": "onAccessScanningEnabled", "type": "VT_BOOL", "value": -1\}\]'
echo "(the stand-in's journal: what the library asked WMI)"
wine cmd /c "wscctl journal" 2>/dev/null | tr -d '\r' | grep -o 'IWbem.*' | sed 's/^/  /'

# Back to the prefix the demo had before this section.
wineserver -k >/dev/null 2>&1
export WINEPREFIX="$demo_wmi_previous_prefix"
(wineserver -p && wine cmd /c exit) </dev/null >/dev/null 2>&1
