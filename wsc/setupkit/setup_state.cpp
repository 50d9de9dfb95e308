/*
 * Locates the installed product in the registry and works out from its setup folder which setup
 * program and library to use. Construction settles the GUIDs; init() then finds the folders, reads
 * setup.ini and derives the paths of the current and the new copies, which mean nothing until it
 * has succeeded. run_new_setup() goes through init() once more before it starts the new program,
 * so paths taken from the state earlier may change.
 */
#include "setupkit/setup_state.h"

#include "branding/brand_resolution.h"
#include "branding/installation_info.h"
#include "framework/log.h"
#include "setupkit/new_guid.h"
#include "setupkit/run_and_wait.h"
#include "sysutil/files.h"
#include "sysutil/registry.h"

#include <windows.h>

#include <ctime>

namespace ksn::setupkit {

namespace {

struct installation_location {
    std::wstring subkey;
    const wchar_t* program_folder_value;
    const wchar_t* data_folder_value;  // null: the key's default value
};

std::vector<installation_location> installation_locations() {
    std::vector<installation_location> locations{
        {branding::GetAvRegistrySubkey(), L"ProgramFolder", L"DataFolder"}};
    // The order is the order of preference. The further keys are tried only for this brand, and
    // the last one keeps its data folder in the key's default value, hence the null.
    if (branding::GetBrand() == branding::Brand::Orvik) {
        locations.push_back({L"Software\\Tolan Software\\Orvik", L"ProgramFolder", L"DataFolder"});
        locations.push_back({L"Software\\Tolan Software\\Orvik\\5.0", L"ProgramFolder", L"DataFolder"});
        locations.push_back({L"Software\\Tolan Software\\Orvik\\4.0", L"Orvik4ProgramFolder", nullptr});
    }
    return locations;
}

// Installers store folders with double quotes around them; the quotes are no part of the path.
std::wstring without_quotes(const std::wstring& folder) {
    const std::size_t first = folder.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return folder;
    const std::size_t last = folder.find_last_not_of(L" \t");
    // With blanks outside the quotes, "C:\Setup" still comes out as C:\Setup. A lone quote
    // character is both first and last; the length test leaves it as it is.
    if (last - first + 1 >= 2 && folder[first] == L'"' && folder[last] == L'"')
        return folder.substr(first + 1, last - first - 1);
    return folder;
}

// The new directory is joined into the path of a program that runs with the caller's rights: only a name
// of one folder below the setup folder is taken.
bool single_path_component(const std::wstring& name) {
    // New passes; ..\New and C:New do not. An empty name passes too, and read_setup_ini puts it in
    // place of a refused one.
    return name.find_first_of(L"\\/:\"") == std::wstring::npos && name != L"..";
}

}  // namespace

State::State() {
    // Made before the stored GUID is looked up, as the storage fields fall back to these values
    // when none is stored.
    setup_info.guid = new_guid();
    setup_info.guid_created = static_cast<std::int64_t>(std::time(nullptr));

    const std::wstring storage_key = branding::GetPersistentStorageName();
    std::wstring stored_guid;
    if (sysutil::registry::read_string(HKEY_CLASSES_ROOT, storage_key.c_str(), L"GUID", KEY_WOW64_32KEY,
                                       stored_guid) &&
        !stored_guid.empty()) {
        setup_info.storage_guid = stored_guid;
        // A stored GUID is kept even when its time cannot be read; the time is then 0, not that of
        // the new GUID.
        std::wstring created;
        std::int64_t seconds = 0;
        if (sysutil::registry::read_string(HKEY_CLASSES_ROOT, storage_key.c_str(), L"GuidCreated",
                                           KEY_WOW64_32KEY, created) &&
            parse_ini_int64(created, seconds))
            setup_info.storage_guid_created = seconds;
        else
            setup_info.storage_guid_created = 0;
    } else {
        setup_info.storage_guid = setup_info.guid;
        setup_info.storage_guid_created = setup_info.guid_created;
    }
}

bool State::find_installation() {
    using sysutil::registry::read_string;
    const std::vector<installation_location> locations = installation_locations();
    // The locations are tried in the process's default registry view first, then again in the
    // 64-bit view, so a lower-ranked key in the first view wins over a better one in the second.
    for (const REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_64KEY}}) {
        for (const installation_location& at : locations) {
            if (!read_string(HKEY_LOCAL_MACHINE, at.subkey.c_str(), at.program_folder_value, view,
                             program_folder))
                continue;
            if (!read_string(HKEY_LOCAL_MACHINE, at.subkey.c_str(), at.data_folder_value, view, data_folder))
                continue;
            if (read_string(HKEY_LOCAL_MACHINE, at.subkey.c_str(), L"SetupFolder", view, setup_folder))
                setup_folder = without_quotes(setup_folder);
            else
                setup_folder = sysutil::join_quoted_path(program_folder, L"setup");
            read_string(HKEY_LOCAL_MACHINE, at.subkey.c_str(), L"LumetProgramFolder", view,
                        lumet_program_folder);
            return true;
        }
    }
    return false;
}

bool State::read_setup_ini() {
    IniFile file;
    if (!file.Load(setup_info.ini_path))
        return false;
    read_setup_info(file, setup_info);
    if (!single_path_component(setup_info.new_directory_name)) {
        log::write(3, "wsc", L"setup.ini: NewDirectoryName '%s' is not a folder name: taken as empty",
                   setup_info.new_directory_name.c_str());
        setup_info.new_directory_name.clear();
    }
    return true;
}

bool State::init() {
    if (!find_installation())
        return false;
    setup_library = sysutil::join_quoted_path(setup_folder, L"Setupkit.dll");
    setup_program = sysutil::join_quoted_path(setup_folder, L"setupkit.exe");
    setup_info.folder = setup_folder;
    setup_info.ini_path = sysutil::join_quoted_path(setup_folder, L"setup.ini");
    if (!read_setup_ini()) {
        // A setup program that finds no state file writes one; run it once with no arguments.
        command_line bare;
        bare.program = setup_program;
        // The exit code is not looked at: the program must start, and setup.ini must then be
        // readable. There is one retry, so a setup that writes no file makes init() fail.
        std::uint32_t ignored = 0;
        if (!run_and_wait(bare.program, bare.to_string(), &ignored) || !read_setup_ini())
            return false;
    }
    const std::wstring new_folder = sysutil::join_quoted_path(setup_folder, setup_info.new_directory_name);
    new_setup_program = sysutil::join_quoted_path(new_folder, L"setupkit.exe");
    new_setup_library = sysutil::join_quoted_path(new_folder, L"Setupkit.dll");
    return true;
}

bool State::run_new_setup(command_line& command, std::uint32_t* exit_code) {
    // The run before this one may have rewritten setup.ini, so the new directory's name is read
    // again and new_setup_program set from it. A malformed file raises here, before the new
    // program is started.
    init();
    command.program = new_setup_program;
    return run_and_wait(command.program, command.to_string(), exit_code);
}

}  // namespace ksn::setupkit
