# The product's program folder: the relay and the library (both self-contained: no runtime DLLs), signed
# as shipped (after stripping, which would break a signature made before it).
mkdir -p "$program_folder"
. "$top/scripts/lib/product-files"
for f in "${product_files[@]}"; do
  install_binary "$bin/$f" "$program_folder"
done
"$top/scripts/sign" "${product_files[@]/#/$program_folder/}"
# The machine trusts the root of the signing certificate (the test CA unless the environment names
# another), as a machine trusting the vendor's certificate does.
signing_root=$("$top/scripts/sign" --root)
if [ -n "$signing_root" ]; then
  wine "$bin/trust_root.exe" "Z:${signing_root//\//\\}" >/dev/null
fi
# The runtime DLLs an earlier build installed here go, so that a refreshed prefix is a fresh one.
rm -f "$program_folder/libgcc_s_dw2-1.dll" "$program_folder/libstdc++-6.dll" "$program_folder/libwinpthread-1.dll"
