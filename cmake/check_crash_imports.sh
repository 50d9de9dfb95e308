#!/usr/bin/env bash
# The crash guard's crash-time code loads no library: the objects whose code runs once a crash has happened
# (the handlers, the frames, the raises, the crash-handling thread and the dump engine on it, the writers,
# the dump folder and path, the dumper's threads, the crash-time log lines, the module's signals, and the
# Win32 foundation's held folder and relative file calls through which dumps are created, listed and
# deleted) import nothing from the shell or its light API and call no LoadLibrary. What runs at
# installation lives in objects of its own.
# Usage: check_crash_imports.sh NM OBJECT_FOLDER WIN32_OBJECT_FOLDER
set -euo pipefail
nm=$1
folder=$2
win32_folder=$3
status=0
objects=()
for name in global_handlers seh_frame fatal_throw uncaught_exception crash_thread crash_handler dump_writer \
            dump_folder dump_path dumper_threads crash_notes crash_guard_module; do
  objects+=("$folder/$name.cpp.obj")
done
for name in held_folder relative_files; do
  objects+=("$win32_folder/$name.cpp.obj")
done
for object in "${objects[@]}"; do
  name=$(basename "$object" .cpp.obj)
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
