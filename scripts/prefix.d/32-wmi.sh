# The stand-in Security Center's WMI namespace: wscwmi.dll in the system folder, registered as the server
# of CLSID_WbemLocator in place of Wine's wbemprox.dll (to which it hands every other namespace). A Wine
# boot or update (wineboot -u) writes Wine's registration back, so this runs every time the prefix is
# prepared, after the boot. Its instances live in the stand-in's store, emptied by 30-seccenter.sh.
install_binary "$bin/wscwmi.dll" "$system_folder/.wscwmi.dll.new"
mv -f "$system_folder/.wscwmi.dll.new" "$system_folder/wscwmi.dll"
wine regsvr32 /s 'C:\windows\system32\wscwmi.dll' >/dev/null 2>&1
if ! wine reg query 'HKLM\Software\Classes\CLSID\{4590F811-1D3A-11D0-891F-00AA004B2E24}\InprocServer32' \
  2>/dev/null | grep -qi 'wscwmi\.dll'; then
  echo "prefix: the WMI locator registration did not take" >&2
  false
fi
