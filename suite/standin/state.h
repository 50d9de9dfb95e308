#pragma once
// The state of the engine and firewall stand-ins, shared by every process of the prefix: the engine's
// providers, the firewall's state and the scripted answers, kept in the registry under
// HKLM\SOFTWARE\SuiteStandIn. Read-modify-write happens under `state_lock`, a named mutex. Failures raise
// std::system_error.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ksn/sysutil/scoped_handle.h"

namespace suite_standin {

inline constexpr const wchar_t* state_key_path = L"SOFTWARE\\SuiteStandIn";

// Holds the state's named mutex (recursive within a thread).
class state_lock {
public:
    state_lock();
    ~state_lock();
    state_lock(const state_lock&) = delete;
    state_lock& operator=(const state_lock&) = delete;

private:
    ksn::sysutil::unique_handle mutex_;
};

struct provider {
    std::wstring name;
    std::int32_t state = 0;  // 0 stopped, 1 running, 2 paused (any value is kept)
};

// The engine's providers in list order; the installed list (FileSystemShield stopped, MailShield and
// WebShield running) until one is written.
std::vector<provider> read_providers();
void write_providers(const std::vector<provider>& providers);
std::vector<provider> installed_providers();
// "stopped", "running", "paused", or the number.
std::wstring state_name(std::int32_t state);
std::optional<std::int32_t> state_from_name(const std::wstring& name);

bool firewall_running();
void set_firewall_running(bool running);

// The calls whose answer can be scripted: a status other than 0 is answered instead of doing the call.
inline constexpr const wchar_t* scriptable_calls[] = {
    L"BrelaStart",         L"BrelaStop",         L"BrelaGetProviderInfoList", L"BrelaProviderResume",
    L"BrelaProviderStart", L"BrelaProviderStop", L"ksnGetFirewall",           L"firewall.start",
};
// The call's name as written above, for a name in any letter case; empty when it is not scriptable.
std::wstring scriptable_call(const std::wstring& name);
// The scripted status of a call (0 when none).
std::int32_t scripted_status(const wchar_t* call);
void set_scripted_status(const std::wstring& call, std::int32_t status);
// BrelaGetProviderInfoList answers status 0 with a null list and a count of 0.
bool null_list_scripted();
void set_null_list(bool null_list);
// Every scripted call with its status, in the order above.
std::vector<std::pair<std::wstring, std::int32_t>> scripted_statuses();
void clear_scripts();

// The installed providers, the firewall stopped, no scripts.
void reset_state();

}  // namespace suite_standin
