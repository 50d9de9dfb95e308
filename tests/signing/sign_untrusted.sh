#!/usr/bin/env bash
# sign_untrusted.sh IMAGE FOLDER CA_FOLDER: signs two copies of IMAGE (a test host, never the product)
# with a certificate whose root no prefix trusts, made once in CA_FOLDER: FOLDER/untrusted-root/ with the root
# embedded in the signature (the chain ends in a root no store holds), FOLDER/no-root/ with only the
# signer's certificate (the chain ends short of any root). The caller check must refuse both.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
image=$1
folder=$2
ca=$3
mkdir -p "$ca" "$folder/untrusted-root" "$folder/no-root"
if [ ! -f "$ca/chain.crt" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj "/CN=Untrusted TEST ONLY Root CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$ca/root.key" -out "$ca/root.crt" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=Untrusted TEST ONLY Code Signing" \
    -keyout "$ca/signer.key" -out "$ca/signer.csr" 2>/dev/null
  printf '%s\n' "keyUsage=critical,digitalSignature" "extendedKeyUsage=codeSigning" >"$ca/extensions"
  openssl x509 -req -sha256 -days 3650 -in "$ca/signer.csr" -CA "$ca/root.crt" -CAkey "$ca/root.key" \
    -CAcreateserial -extfile "$ca/extensions" -out "$ca/signer.crt" 2>/dev/null
  cat "$ca/signer.crt" "$ca/root.crt" >"$ca/chain.crt.new"
  mv "$ca/chain.crt.new" "$ca/chain.crt"
fi
name=$(basename "$image")
cp -f "$image" "$folder/untrusted-root/$name"
WSC_SIGN_CERT="$ca/chain.crt" WSC_SIGN_KEY="$ca/signer.key" "$top/scripts/sign" "$folder/untrusted-root/$name"
cp -f "$image" "$folder/no-root/$name"
WSC_SIGN_CERT="$ca/signer.crt" WSC_SIGN_KEY="$ca/signer.key" "$top/scripts/sign" "$folder/no-root/$name"
