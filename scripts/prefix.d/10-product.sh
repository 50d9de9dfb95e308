# The product's program folder: the relay and the library (both self-contained: no runtime DLLs).
mkdir -p "$program_folder"
for f in wsc_relay.exe wsc.dll; do
  install_binary "$bin/$f" "$program_folder"
done
# The runtime DLLs an earlier build installed here go, so that a refreshed prefix is a fresh one.
rm -f "$program_folder/libgcc_s_dw2-1.dll" "$program_folder/libstdc++-6.dll" "$program_folder/libwinpthread-1.dll"
