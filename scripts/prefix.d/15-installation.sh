# What the brand's installer records about the installation: its registry key in the 32-bit view
# (ProgramFolder, DataFolder, SetupFolder; the library finds its brand and installation by matching the
# process image against ProgramFolder), the data folder with its log folder, and the persistent-storage key
# below HKEY_CLASSES_ROOT holding the installation GUID. A refresh keeps an existing GUID.

inst_windows_program_folder="C:\\Program Files\\$company\\$product"
inst_windows_data_folder="C:\\ProgramData\\$company\\$product"
inst_key="HKLM\\SOFTWARE\\$company\\$product"

mkdir -p "$program_folder/setup"
# The data folder and its log folder as the product makes them: SYSTEM and Administrators full control,
# Users read, nothing inherited from ProgramData (Wine keeps no descriptor on disk; Windows does).
wine "$bin/install_folders.exe" "$inst_windows_data_folder" "$inst_windows_data_folder\\log" </dev/null
wine_reg add "$inst_key" /v ProgramFolder /d "$inst_windows_program_folder" /f /reg:32
wine_reg add "$inst_key" /v DataFolder /d "$inst_windows_data_folder" /f /reg:32
wine_reg add "$inst_key" /v SetupFolder /d "$inst_windows_program_folder\\setup" /f /reg:32

case "$brand" in
  zel) inst_storage_key='HKCR\ZelPersistentStorage' ;;
  *) inst_storage_key='HKCR\OrvikPersistentStorage' ;;
esac
if ! wine reg query "$inst_storage_key" /v GUID /reg:32 >/dev/null 2>&1; then
  wine_reg add "$inst_storage_key" /v GUID /d "$(cat /proc/sys/kernel/random/uuid)" /f /reg:32
  wine_reg add "$inst_storage_key" /v GuidCreated /d "$(date +%s)" /f /reg:32
fi
