#include "reporting/pending_retry.h"

#include "framework/log.h"

namespace ksn::wsc {

namespace {

constexpr int max_retries = 18000;
constexpr DWORD retry_interval_ms = 50;
constexpr int log_every = 100;

}  // namespace

HRESULT retry_while_pending(const std::function<HRESULT()>& call) {
    return retry_while_pending(call, [](DWORD ms) { Sleep(ms); });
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
