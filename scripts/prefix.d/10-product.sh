# The product's program folder: the relay, the library and the C++ runtime they share with the suite
# modules, signed as shipped (after stripping and aligning, which would break a signature made before).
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
