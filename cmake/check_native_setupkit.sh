#!/usr/bin/env bash
# Builds the setup kit's platform-free core (INI parser, setup.ini reading, GUID text) natively with clang
# and runs a small check over it: the core must stay free of Windows headers and calls.
# Usage: check_native_setupkit.sh BUILD_FOLDER
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$(mktemp -d)}
mkdir -p "$out"
cd "$top/wsc"
clang++ -std=c++20 -Wall -Wextra -Werror -I. -Igeneric/strings/include -I../interfaces \
  setupkit/ini_file.cpp setupkit/ini_document.cpp setupkit/setup_info.cpp setupkit/new_guid.cpp \
  generic/strings/nocase.cpp \
  setupkit/native/core_platform_native.cpp setupkit/native/utf8_strict.cpp setupkit/native/exception_messages_native.cpp \
  setupkit/native/core_check.cpp -o "$out/setupkit_core_check"
"$out/setupkit_core_check"
