# The suite's engine side as the product's installer places it: the engine control library brela4h.dll,
# the firewall library ksnData.dll and the brand's user interface (OrvikUI.exe, ZELUI.exe; the third
# brand has none) in the program folder, all stand-ins; their control tool suitectl.exe in the system
# folder beside wscctl. Their state (providers, firewall, scripts, journal) starts as installed every time
# the prefix is prepared: FileSystemShield stopped, MailShield and WebShield running, the firewall stopped.
for f in brela4h.dll ksnData.dll; do
  install_binary "$bin/$f" "$program_folder"
done
case "$brand" in
  orvik) install_binary "$bin/OrvikUI.exe" "$program_folder" ;;
  zel) install_binary "$bin/ZELUI.exe" "$program_folder" ;;
esac
install_binary "$bin/suitectl.exe" "$system_folder/.suitectl.exe.new"
mv -f "$system_folder/.suitectl.exe.new" "$system_folder/suitectl.exe"

wine_reg delete 'HKLM\Software\SuiteStandIn' /f || true  # absent in a fresh prefix
rm -f "$prefix/drive_c/ProgramData/SuiteStandIn/journal.log"
