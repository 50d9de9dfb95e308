#!/usr/bin/env bash
# The crash guard's crash-time code loads no library: the objects that run inside a crash (the writers, the
# dump folder and path, the handlers, the frames, the dumper's threads, the raises) import nothing from the
# shell or its light API and call no LoadLibrary. Usage: check_crash_imports.sh NM OBJECT_FOLDER
set -euo pipefail
nm=$1
folder=$2
status=0
for name in dump_writer dump_folder dump_path global_handlers seh_frame dumper_threads fatal_throw \
            uncaught_exception; do
  object="$folder/$name.cpp.obj"
  [ -f "$object" ] || { echo "missing $object" >&2; status=1; continue; }
  found=$("$nm" -u "$object" | sed -E 's/.* //; s/^__imp_//; s/^_//' |
          grep -E '^(SH[A-Z]|Path[A-Z]|LoadLibrary|LdrLoadDll|CoCreateInstance|ShellExecute)' || true)
  if [ -n "$found" ]; then
    echo "$name: crash-time code calls $(echo $found)" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "crash-time imports: nothing loads a library"
exit $status
