# The external crash dumper, Vexdump32.exe, beside the relay in the program folder: the crash guard of a
# process started from there looks for it in its executable's folder.
install_binary "$bin/Vexdump32.exe" "$program_folder"
