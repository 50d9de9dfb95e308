#pragma once
// Steering the stand-in self-protection driver from a test: the values of its service key, its counters
// and the service itself. Tests that steer it run in their own prefix, one case at a time (SERIAL).

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace wsc_test {

// One driver service ("ksnsp" publishes the first brand's devices, "zelsp" the second brand's). Made, it
// clears the steering values and counters; ended, it puts back the installed trusted folders, clears
// again and, if the test stopped the driver or changed what it publishes, starts it afresh (also when
// the test failed halfway).
class sp_driver {
public:
    explicit sp_driver(std::wstring service);
    ~sp_driver();
    sp_driver(const sp_driver&) = delete;
    sp_driver& operator=(const sp_driver&) = delete;

    void set(const wchar_t* name, DWORD value);
    void set(const wchar_t* name, const std::vector<std::wstring>& strings);
    void remove(const wchar_t* name);
    std::optional<DWORD> read(const wchar_t* name) const;
    // Waits up to two seconds for a counter to reach `expected` (the driver learns of a closed handle a
    // moment after CloseHandle returns); returns the last value seen, absent as 0.
    DWORD wait_for(const wchar_t* name, DWORD expected) const;

    void stop();
    void start();
    // Stops and starts the driver, so that it reads Brand and Devices again.
    void restart();
    // Starts the driver and answers 0 once it runs, or the system error code of its start.
    DWORD start_error();
    // Waits (bounded) until the driver service runs, starting it if nobody has: an automatic driver may
    // still be on its way up when a prefix's first test begins. Answers whether it runs. Steers nothing.
    static bool ensure_running(const wchar_t* service);
    // Links the DOS device name `device` to the driver's own device object of that name while the driver
    // is stopped, as a crashed driver host leaves its links behind. (Under Wine 8 a driver host that was
    // really ended cannot be started again in the same Wine session: StartService answers 6; so the
    // leftover is made by hand.)
    static void leave_stale_link(const wchar_t* device);
    // Links `device` to foreign_target(device), a device object of another driver.
    static void leave_foreign_link(const wchar_t* device);
    static std::wstring foreign_target(const wchar_t* device);
    // The target of the DOS device name `device` (empty when there is none) and its removal.
    static std::wstring link_target(const wchar_t* device);
    static void remove_link(const wchar_t* device);

private:
    void clear();
    std::wstring service_;
    HKEY key_ = nullptr;
    std::vector<std::wstring> installed_folders_;
    bool disturbed_ = false;
};

// The folder of `path` without its trailing backslash.
std::wstring without_trailing_backslash(std::wstring path);

}  // namespace wsc_test
