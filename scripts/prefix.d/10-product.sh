# The product's program folder: the relay and the library (both self-contained: no runtime DLLs).
mkdir -p "$program_folder"
for f in wsc_relay.exe wsc.dll; do
  install_binary "$bin/$f" "$program_folder"
done
