# Windows Defender's service, started automatically as on the Windows versions whose policy the product
# switches. Installed once; a stopped service is left as it is.
defender_folder="$prefix/drive_c/Program Files/Windows Defender"
mkdir -p "$defender_folder"
cp -f "$bin/MsMpEng.exe" "$defender_folder/"
if ! wine sc query WinDefend >/dev/null 2>&1; then
  wine sc create WinDefend binPath= 'C:\Program Files\Windows Defender\MsMpEng.exe' start= auto \
    DisplayName= 'Windows Defender' >/dev/null 2>&1
fi
