#!/usr/bin/env bash
# check_product_signatures.sh PREFIX: every binary the product ships in PREFIX's program folder carries an
# Authenticode signature that osslsigncode verifies up to the signing root scripts/prefix made the prefix
# trust, and the product's own images are linked with the integrity check (DllCharacteristics 0x0080,
# FORCE_INTEGRITY), as Security Center asks of its callers. Prints one line per file; exits 1 on any miss.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$1
folder="$prefix/drive_c/Program Files/Orvik Software/Orvik"
. "$top/scripts/lib/product-files"
root=$("$top/scripts/sign" --root)
[ -n "$root" ] || { echo "no signing root to verify against"; exit 1; }
failed=0
for f in "${product_files[@]}"; do
  file="$folder/$f"
  characteristics=$(i686-w64-mingw32-objdump -p "$file" | awk '/^DllCharacteristics/ { print $2 }')
  verdict=$(osslsigncode verify -CAfile "$root" -in "$file" 2>&1 | grep -E '^Signature verification: ' || true)
  echo "$f: DllCharacteristics 0x$characteristics, ${verdict:-no signature}"
  if [ "$verdict" != "Signature verification: ok" ]; then
    echo "  FAILED: the signature does not verify"
    failed=1
  fi
  for own in "${integrity_checked_files[@]}"; do
    if [ "$own" = "$f" ] && (( (16#${characteristics:-0} & 0x80) == 0 )); then
      echo "  FAILED: not linked with FORCE_INTEGRITY (0x0080)"
      failed=1
    fi
  done
done
exit $failed
