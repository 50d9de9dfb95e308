# The stand-in Security Center, installed as Windows has it: the ISV COM server, wscapi.dll, the wscsvc
# service and wscctl in the system folder, the class registered, the service set to start automatically.
# Its state (providers, scripts, journal) starts empty every time the prefix is prepared.
for f in wscisvif.dll wscapi.dll wscsvc.exe wscctl.exe; do
  # A new file renamed into place: a running wscsvc keeps its old image instead of crashing.
  install_binary "$bin/$f" "$system_folder/.$f.new"
  mv -f "$system_folder/.$f.new" "$system_folder/$f"
done

wine regsvr32 /s 'C:\windows\system32\wscisvif.dll' >/dev/null 2>&1
# CLSID_WSCProductList: wscapi.dll registers it on Windows 8 and later, and removes it on older versions.
wine regsvr32 /s 'C:\windows\system32\wscapi.dll' >/dev/null 2>&1

if ! wine_reg query 'HKLM\System\CurrentControlSet\Services\wscsvc' /v ImagePath; then
  wine sc create wscsvc binPath= 'C:\windows\system32\wscsvc.exe' start= auto \
    DisplayName= 'Security Center' >/dev/null 2>&1
fi
# Automatic start (sc config start= does not change it under Wine): also re-enables a disabled service.
wine_reg add 'HKLM\System\CurrentControlSet\Services\wscsvc' /v Start /t REG_DWORD /d 2 /f

wine_reg delete 'HKLM\Software\SecurityCenterStandIn' /f || true  # absent in a fresh prefix
rm -f "$prefix/drive_c/ProgramData/SecurityCenterStandIn/journal.log"
