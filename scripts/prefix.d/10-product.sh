# The product's program folder: the relay, the library and the C++ runtime they share.
mkdir -p "$program_folder"
for f in wsc_relay.exe wsc.dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll; do
  install_binary "$bin/$f" "$program_folder"
done
