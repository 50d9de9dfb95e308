// The dump engine's making, installation and removal: everything here runs before a crash or after the
// crash guard is taken away, never inside one (it loads libraries and allocates).
#include "crashguard/crash_handler.h"

#include "branding/installation_info.h"
#include "crashguard/dump_security.h"
#include "crashguard/exit_signal_hook.h"
#include "framework/exceptions.h"
#include "framework/log.h"
#include "framework/settings.h"
#include "ksn/sysutil/folder_chain.h"
#include "sysutil/account_checks.h"

#include <rpc.h>

#include <cstdlib>

namespace ksn::crashguard {

namespace {

constexpr const char* facility = "crashguard";

bool running_under_service_account() noexcept {
    try {
        return sysutil::RunningUnderServiceAccount();
    } catch (...) {
        return false;
    }
}

std::uint32_t uuid_data1() noexcept {
    UUID uuid{};
    UuidCreate(&uuid);
    return uuid.Data1;
}

HMODULE load_program_folder_dbghelp() noexcept {
    try {
        const std::wstring path = branding::GetProgramFolder() + L"\\dbghelp.dll";
        return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } catch (...) {
        return nullptr;
    }
}

// By full path, never by search order: the system folder's copy.
HMODULE load_system_dbghelp() {
    wchar_t folder[261];
    const UINT length = GetSystemDirectoryW(folder, 261);
    if (length == 0 || length > 261)
        throw exceptions::fatal(static_cast<std::int32_t>(GetLastError()),
                                "Could not retrieve system directory");
    std::wstring path(folder, length);
    path += L"\\dbghelp.dll";
    return LoadLibraryW(path.c_str());
}

bool is_file(const wchar_t* path) noexcept {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

CrashHandler::CrashHandler(dump_listener& listener)
    : listener_(listener), crash_thread_(&CrashHandler::serve_handed_over, this) {
    service_account_ = running_under_service_account();
    InitializeCriticalSection(&writers_lock_);
    InitializeCriticalSection(&context_lock_);
    process_random_ = uuid_data1();
    watcher_ = std::make_shared<detail::GuiThreadWatcherController>();
    try {
        dbghelp_.reset(load_program_folder_dbghelp());
        if (!dbghelp_)
            dbghelp_.reset(load_system_dbghelp());
        if (dbghelp_)
            write_dump_ = reinterpret_cast<minidump_write_dump>(
                reinterpret_cast<void*>(GetProcAddress(dbghelp_.get(), "MiniDumpWriteDump")));
        if (!write_dump_)
            throw exceptions::error(127, "Failed to bind with dbghelp!MiniDumpWriteDump");
        settings::read_full_dump_fraction(full_dump_fraction_);
    } catch (...) {
        DeleteCriticalSection(&context_lock_);
        DeleteCriticalSection(&writers_lock_);
        throw;
    }
}

CrashHandler::~CrashHandler() {
    crash_thread_.end();  // first: it serves with what follows
    dbghelp_.reset();
    DeleteCriticalSection(&context_lock_);
    DeleteCriticalSection(&writers_lock_);
    watcher_->stop_and_release();
}

std::uint32_t CrashHandler::Install(const std::wstring& dump_directory, const std::wstring& dumper_directory,
                                    std::uint32_t handler_flags, std::uint32_t dump_budget) noexcept {
    if (installed_) {
        log::write(3, facility, "Attempting to install crashguard twice, ignored.");
        return install_twice;
    }
    installed_ = true;
    prepare_security();
    try {
        dump_directory_ = dump_directory;
        dump_budget_.store(static_cast<std::int32_t>(dump_budget));
        // A folder there that is refused (a link, not the product's) is installed for all that: its dumps
        // are refused, each with its log line.
        if (!open_dump_folder() && dump_folder_error_ != ERROR_CANT_ACCESS_FILE &&
            dump_folder_error_ != ERROR_ACCESS_DENIED) {
            log::write(4, facility, L"Dump path '%s' does not exist. Directory should be already created.",
                       dump_directory_.c_str());
            return install_no_directory;
        }

        std::wstring directory = dumper_directory;
        if (directory.empty()) {
            wchar_t path[260];
            const DWORD length = GetModuleFileNameW(GetModuleHandleW(nullptr), path, 260);
            if (length == 0 || length >= 260) {
                const DWORD code = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
                log::write(4, facility,
                           "Install failed: cannot get filename of current process due to error: %d",
                           static_cast<int>(code));
                return install_no_process_name;
            }
            directory.assign(path, length);
            directory.resize(directory.find_last_of(L'\\') + 1);
        }
        if (directory.back() != L'\\')
            directory += L'\\';
        dumper_path_ = directory + L"Vexdump32.exe";
        if (dumper_path_.size() >= 261) {
            // The writers build it in a fixed buffer: a dumper there could never be started.
            log::write(4, facility,
                       L"Dumper path '%s' does not fit in 260 characters, external dumping disabled",
                       dumper_path_.c_str());
            dumper_path_.clear();
        }

        std::atexit(exit_signal_hook);
        // Before the handlers, which hand their crashes to it.
        if (const DWORD failure = crash_thread_.start(handling_thread_stack_))
            log::write(4, facility,
                       "Crash handling thread could not be started due to error: %d, crashes are handled on "
                       "the crashing thread",
                       static_cast<int>(failure));
        if (!InstallGlobalHandler(handler_flags)) {
            log::write(4, facility, "Failed to install crash hooks");
            return install_hooks_failed;
        }
        if (!dumper_path_.empty() && is_file(dumper_path_.c_str())) {
            log::write(1, facility, "CrashGuard initialized successfully, external dumping enabled");
            return install_external;
        }
        log::write(1, facility, "CrashGuard initialized successfully, only internal dumping available");
        return install_internal_only;
    } catch (...) {
        // Only the strings can fail (out of memory): nothing is installed then.
        log::write(4, facility, "Failed to install crash hooks");
        return install_hooks_failed;
    }
}

bool CrashHandler::Uninstall() noexcept {
    if (!installed_)
        return false;
    installed_ = false;
    const bool uninstalled = UninstallGlobalHandler();
    if (vectored_handle_) {
        if (!RemoveVectoredExceptionHandler(vectored_handle_))
            log::write(4, facility, "Failed to uninstall vectored handler.");
        vectored_handle_ = nullptr;
    }
    watcher_->stop_and_wait();
    if (!uninstalled) {
        log::write(4, facility, "Failed to uninstall crash hooks");
        return false;
    }
    return true;
}

void CrashHandler::prepare_security() noexcept {
    try {
        if (!file_descriptor_)
            file_descriptor_ = dump_file_security();
    } catch (const std::exception& failure) {
        log::write(4, facility, "Dump security could not be prepared: %s", failure.what());
    }
}

bool CrashHandler::open_dump_folder() noexcept {
    if (sysutil::open_product_folder(dump_directory_, sysutil::missing_levels::refuse, dump_folder_))
        return true;
    dump_folder_error_ = GetLastError();
    return false;
}

void CrashHandler::SetDumpDirectory(const std::wstring& directory) {
    dump_directory_ = directory;
    open_dump_folder();
}

std::int32_t CrashHandler::SetFullDumpFraction(std::int32_t fraction) noexcept {
    const std::int32_t previous = full_dump_fraction_;
    full_dump_fraction_ = fraction;
    return previous;
}

}  // namespace ksn::crashguard
