# The suite modules wsc.dll delay-loads, installed beside it in the program folder: the loader, the log
# module and the settings module. Then the settings defaults, which the settings module keeps under
# HKLM\SOFTWARE\<company>\<product>\Settings (the two folders holding ksnProperty.dll): the key
# scheme://root/section/name is the value "name" of the subkey scheme\root\section, and a provider's key
# (root ***ProviderINI***) lives under scheme\providers\<provider>\section.
for f in dll_loader.dll log.dll ksnProperty.dll; do
  install_binary "$bin/$f" "$program_folder"
done

settings_key="HKLM\\SOFTWARE\\$company\\$product\\Settings"
wine_reg add "$settings_key\\avcfg\\settings\\PassiveMode" /v Active /t REG_DWORD /d 0 /f
wine_reg add "$settings_key\\avdef\\config\\Common" /v FullDumpFraction /t REG_DWORD /d 256 /f
wine_reg add "$settings_key\\avcfg\\providers\\FileSystemShield\\Common" /v ProviderEnabled /t REG_DWORD /d 1 /f
