#include "log_file.h"

#include <windows.h>

#include <cstdio>
#include <system_error>

namespace ksn::log {

namespace {

// One mutex per file for all processes of the machine: the path folded to lower case, hashed (a mutex
// name may not hold backslashes and is limited in length).
std::wstring mutex_name(const std::wstring& path) {
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : path) {
        if (c == L'/')
            c = L'\\';
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
    }
    wchar_t name[64];
    std::swprintf(name, 64, L"Global\\ksn.log.%016llx", static_cast<unsigned long long>(hash));
    return name;
}

void create_folders(const std::wstring& path) {
    for (std::size_t slash = path.find_first_of(L"\\/", 3); slash != std::wstring::npos;
         slash = path.find_first_of(L"\\/", slash + 1)) {
        CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);  // existing folders are fine
    }
}

class mutex_lock {
public:
    explicit mutex_lock(HANDLE mutex) noexcept : mutex_(mutex) {
        // An abandoned mutex (a writer died holding it) is still ours now.
        const DWORD result = WaitForSingleObject(mutex_, INFINITE);
        held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
    ~mutex_lock() {
        if (held_)
            ReleaseMutex(mutex_);
    }
    mutex_lock(const mutex_lock&) = delete;
    mutex_lock& operator=(const mutex_lock&) = delete;
    bool held() const noexcept { return held_; }

private:
    HANDLE mutex_;
    bool held_ = false;
};

}  // namespace

log_file::log_file(std::wstring path, std::uint32_t size_limit, std::uint32_t kept_copies)
    : path_(std::move(path)), size_limit_(size_limit), kept_copies_(kept_copies) {
    mutex_.reset(CreateMutexW(nullptr, FALSE, mutex_name(path_).c_str()));
    if (!mutex_)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateMutexW");
    create_folders(path_);
}

void log_file::rotate() noexcept {
    if (kept_copies_ == 0) {
        sysutil::unique_file_handle emptied(
            CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return;
    }
    for (std::uint32_t copy = kept_copies_; copy > 1; --copy) {
        MoveFileExW((path_ + L"." + std::to_wstring(copy - 1)).c_str(),
                    (path_ + L"." + std::to_wstring(copy)).c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    MoveFileExW(path_.c_str(), (path_ + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool log_file::append(const std::string& line) noexcept {
    const mutex_lock lock(mutex_.get());
    if (!lock.held())
        return false;
    auto open = [this] {
        return sysutil::unique_file_handle(CreateFileW(path_.c_str(), GENERIC_WRITE,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    sysutil::unique_file_handle file = open();
    if (!file)
        return false;
    LARGE_INTEGER size{};
    if (size_limit_ != 0 && GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 &&
        static_cast<std::uint64_t>(size.QuadPart) + line.size() > size_limit_) {
        file.reset();
        rotate();
        file = open();
        if (!file)
            return false;
    }
    // Every writer holds the mutex, so the end found here is still the end when the line is written.
    const LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file.get(), zero, nullptr, FILE_END))
        return false;
    DWORD written = 0;
    return WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
}

}  // namespace ksn::log
