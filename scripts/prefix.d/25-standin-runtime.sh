# The C++ runtime DLLs in the system folder, for the stand-ins that take the place of parts of Windows
# (the Security Center in the system folder, the Windows Defender service, the control tools) and are
# built with the same toolchain as the product: they find the runtime there by the search order. A
# product process has loaded the program folder's copies before any stand-in library comes in, and a
# library's import of a DLL already loaded by that name is that DLL, so the process holds one runtime.
. "$top/scripts/lib/product-files"
for f in "${runtime_files[@]}"; do
  # A new file renamed into place: a running stand-in keeps its old image.
  install_binary "$bin/$f" "$system_folder/.$f.new"
  mv -f "$system_folder/.$f.new" "$system_folder/$f"
done
