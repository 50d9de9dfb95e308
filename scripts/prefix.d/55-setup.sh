# The setup program as the installer leaves it: setupkit.exe and Setupkit.dll in the setup folder (the
# installation key's SetupFolder) and a copy of both in its new directory "New", the setup's state file
# setup.ini beside them, the product's main configuration file in the data folder (orvik5.ini for the
# first brand, settings.ini for the others; UTF-16 with a byte order mark, as the product writes it), and
# setupctl in the system folder. The stand-ins' journal and scripts start empty.
setup_folder="$program_folder/setup"
mkdir -p "$setup_folder/New"
for target in "$setup_folder" "$setup_folder/New"; do
  install_binary "$bin/setupkit.exe" "$target"
  install_binary "$bin/Setupkit.dll" "$target"
  rm -f "$target/sbr.exe"
done
install_binary "$bin/setupctl.exe" "$system_folder"

setup_now=$(date +%s)
setup_guid=$(wine reg query "$inst_storage_key" /v GUID /reg:32 2>/dev/null | tr -d '\r' |
  awk '$1 == "GUID" { print $3 }')
cat > "$setup_folder/setup.ini" <<INI
[Common]
GUID=$setup_guid
GuidCreated=$setup_now
ProductId=$brand-av
Edition=1
NewEdition=-1
BuildId=2208.1
NewDirectoryName=New

[DelayedInstallation]
IsNeeded=0
DelayedComponents=

[product.parts.current]
program=Program,2208,$setup_now
setup=Setup,2208,$setup_now
vps=Virus definitions,261218,$setup_now
iex=Browser protection,310,$setup_now

[product.parts.latest]
program=Program,2208,$setup_now
setup=Setup,2208,$setup_now
vps=Virus definitions,261218,$setup_now
iex=Browser protection,310,$setup_now

[product.groups]
av=1
fw=0

[products.program.prg.current]
version=2208
time=$setup_now

[products.program.prg.latest]
version=2208
time=$setup_now

[products.program.prg.groups]
av=1
fw=0

[products.vps.scanner.current]
version=261218
time=$setup_now

[products.vps.scanner.latest]
version=261218
time=$setup_now
INI
sed -i 's/$/\r/' "$setup_folder/setup.ini"

case "$brand" in
  orvik) setup_config_name=orvik5.ini ;;
  *) setup_config_name=settings.ini ;;
esac
{
  printf '\xff\xfe'
  printf '[Common]\r\nProductName=%s\r\n\r\n[Languages]\r\nEngine=1033\r\nInterface=1033\r\n' "$product" |
    iconv -f UTF-8 -t UTF-16LE
} > "$prefix/drive_c/ProgramData/$company/$product/$setup_config_name"

wine_reg delete 'HKLM\Software\SetupStandIn' /f || true  # absent in a fresh prefix
rm -f "$prefix/drive_c/ProgramData/SetupStandIn/journal.log"
