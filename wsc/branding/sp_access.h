#pragma once
// Access to the product's self-protection driver: whether a process is trusted, and the notice that a
// crash dump of this process was written. The requests and device names are in
// interfaces/self_protection/protocol.h.

#include "self_protection/protocol.h"
#include "ksn/sysutil/scoped_handle.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace ksn::branding {

// The driver's devices as this module holds them: opened once, by the first trust query, and kept open
// until the object ends (the module unloads). Devices that did not open then stay unopened.
class sp_access {
public:
    // Asked once, in the opening pass: true selects the first brand's devices, false the second brand's.
    // It may raise; the pass then opens nothing.
    using device_brand_chooser = std::function<bool()>;

    explicit sp_access(device_brand_chooser uses_first_brand_devices);
    ~sp_access();
    sp_access(const sp_access&) = delete;
    sp_access& operator=(const sp_access&) = delete;

    // The driver's answer for the process: 0 not trusted, any other value trusted. A caller the driver
    // cannot vouch for is not trusted: no open device, a failed request or an answer that is not exactly
    // 32 bits all give 0, and the reason is logged. Never raises.
    std::uint32_t is_trusted_process(std::uint32_t process_id) noexcept;

    bool initialized() const noexcept { return initialized_.load(std::memory_order_acquire); }
    bool handler_missing() const noexcept { return handler_missing_; }

    // The named kernel objects of the product's other components, keyed by an identifier whose high 16
    // bits give the kind (object_kind) and low 16 bits the object. Filled once, when the handler device is
    // first found missing; read only by diagnostics.
    enum class object_kind : std::uint16_t { section = 1, mutex = 2, semaphore = 3, event = 4 };
    const std::map<std::uint32_t, std::wstring>& object_names() const noexcept { return object_names_; }

private:
    void open_devices() noexcept;
    void fill_object_names(bool first_brand);

    device_brand_chooser uses_first_brand_devices_;
    std::mutex lock_;
    sysutil::unique_file_handle handler_device_;
    sysutil::unique_file_handle open_device_;
    sysutil::unique_file_handle main_device_;
    // For the log: the devices the pass chose and why the open device did not open.
    const self_protection::device_names* opened_names_ = nullptr;
    unsigned long open_error_ = 0;
    std::atomic<bool> initialized_{false};
    bool handler_missing_ = false;
    std::map<std::uint32_t, std::wstring> object_names_;
};

// Tells the driver of the first brand (true) or of the second (false) that a crash dump of this process
// was written, on its open device opened for this call alone. Returns 0, or the system error code of the
// open or of the request. Never raises.
std::uint32_t send_dump_notification(bool first_brand) noexcept;

}  // namespace ksn::branding
