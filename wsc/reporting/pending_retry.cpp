#include "reporting/pending_retry.h"

#include "framework/log.h"

#include <atomic>

namespace ksn::wsc {

namespace {

constexpr int max_retries = 18000;
constexpr DWORD retry_interval_ms = 50;
constexpr int log_every = 100;

std::atomic<void (*)(DWORD)> wait_override{nullptr};

}  // namespace

HRESULT retry_while_pending(const std::function<HRESULT()>& call) {
    return retry_while_pending(call, [](DWORD ms) {
        if (const auto wait = wait_override.load())
            wait(ms);
        else
            Sleep(ms);
    });
}

pending_wait_override::pending_wait_override(void (*sleep)(DWORD)) {
    wait_override.store(sleep);
}

pending_wait_override::~pending_wait_override() {
    wait_override.store(nullptr);
}

HRESULT retry_while_pending(const std::function<HRESULT()>& call, const std::function<void(DWORD)>& sleep) {
    HRESULT result = call();
    for (int i = 0; result == E_PENDING; ++i) {
        if (i == max_retries) {
            log::write(5, "wsc", "wsc still pending");
            return E_PENDING;
        }
        if (i % log_every == 0)
            log::write(2, "wsc", "wsc pending: %d", i);
        sleep(retry_interval_ms);
        result = call();
    }
    return result;
}

}  // namespace ksn::wsc
