/*
 * Opens the self-protection driver's devices and sends it two kinds of request. The first trust
 * query runs open_devices, which picks the brand, tries three devices under the lock and then sets
 * a flag; later queries skip that pass and copy the open device's handle under the lock before
 * asking the driver. A trust query that fails is logged and gives 0. send_dump_notification shares
 * none of this state and opens a device of its own.
 */
#include "branding/sp_access.h"

#include "branding/sp_devices.h"
#include "framework/log.h"
#include "self_protection/protocol.h"

#include <windows.h>

namespace ksn::branding {

namespace {

constexpr const char* facility = "wsc";

}  // namespace

sp_access::sp_access(device_brand_chooser uses_first_brand_devices)
    : uses_first_brand_devices_(std::move(uses_first_brand_devices)) {}

// Unloading: the scope types close whichever devices are open.
sp_access::~sp_access() = default;

// Queries that find the flag unset at the same moment run this one after another. Handles that are
// already open are skipped, so a later pass does not open a second one.
void sp_access::open_devices() noexcept {
    const std::lock_guard guard(lock_);
    try {
        const bool first_brand = uses_first_brand_devices_();
        const self_protection::device_names& names = sp_device_names(first_brand);
        if (!handler_device_) {
            handler_device_ = open_sp_device(names.handler);
            if (handler_device_) {
                handler_missing_ = false;
            } else if (!handler_missing_) {
                handler_missing_ = true;
                fill_object_names(first_brand);
            }
        }
        // Stored before the open is tried, so that a failure can be logged with the device's name.
        // The pointer is kept, so the names must outlive this object.
        opened_names_ = &names;
        if (!open_device_) {
            open_device_ = open_sp_device(names.open);
            // The error must be read here, before opening the main device can replace it.
            open_error_ = open_device_ ? 0 : GetLastError();
        }
        if (!main_device_)
            main_device_ = open_sp_device(names.main);
    } catch (const std::exception& failure) {
        // Without a brand there are no devices to open; the trust check then refuses every caller.
        log::write_exception(3, facility, failure, "self-protection driver: no devices opened");
    } catch (...) {
        log::write(3, facility, "self-protection driver: no devices opened");
    }
    // Set after a failed pass too, so later queries do not try again. The release store pairs with
    // the acquire load in initialized().
    initialized_.store(true, std::memory_order_release);
}

void sp_access::fill_object_names(bool first_brand) {
    // The other components name their shared objects after the brand's main device.
    const std::wstring base = std::wstring(L"Global\\") + sp_device_names(first_brand).main;
    // The shift binds tighter than the or: event (4) with index 1 gives 0x00040001.
    const auto key = [](object_kind kind, std::uint16_t index) {
        return static_cast<std::uint32_t>(kind) << 16 | index;
    };
    object_names_ = {
        {key(object_kind::section, 1), base + L"_SharedSettings"},
        {key(object_kind::mutex, 1), base + L"_SettingsLock"},
        {key(object_kind::semaphore, 1), base + L"_RequestSlots"},
        {key(object_kind::event, 1), base + L"_HandlerReady"},
    };
}

std::uint32_t sp_access::is_trusted_process(std::uint32_t process_id) noexcept {
    if (!initialized())
        open_devices();
    HANDLE device = INVALID_HANDLE_VALUE;
    const wchar_t* device_name = L"";
    DWORD open_error = 0;
    {
        // A concurrent opening pass may still be storing the handle; the request itself runs unlocked.
        const std::lock_guard guard(lock_);
        device = open_device_.get();
        device_name = opened_names_ ? opened_names_->open : L"";
        open_error = open_error_;
    }
    if (device == INVALID_HANDLE_VALUE) {
        log::write(3, facility,
                   "self-protection driver: open device '%ls' not opened (%lu), process %u not trusted",
                   device_name, open_error, process_id);
        return 0;
    }

    self_protection::trust_query query{process_id};
    self_protection::trust_answer answer{};
    DWORD returned = 0;
    if (!DeviceIoControl(device, self_protection::trust_request, &query, sizeof query, &answer, sizeof answer,
                         &returned, nullptr)) {
        const DWORD code = GetLastError();
        log::write(3, facility,
                   "self-protection driver: trust request for process %u failed (%lu), not trusted",
                   process_id, code);
        return 0;
    }
    // A request can succeed with a short answer, which would leave part of `answer` unset by the
    // driver: 3 bytes instead of 4 give 0 here.
    if (returned != sizeof answer) {
        log::write(3, facility,
                   "self-protection driver: trust request for process %u answered %lu bytes instead of %u, "
                   "not trusted",
                   process_id, returned, static_cast<unsigned>(sizeof answer));
        return 0;
    }
    return answer.trusted;
}

std::uint32_t send_dump_notification(bool first_brand) noexcept {
    const sysutil::unique_file_handle device = open_sp_device(sp_device_names(first_brand).open);
    if (!device)
        return GetLastError();
    DWORD returned = 0;
    // The return value is taken before `device` closes its handle, so closing cannot change the
    // error code.
    if (!DeviceIoControl(device.get(), self_protection::dump_notification_request, nullptr, 0, nullptr, 0,
                         &returned, nullptr))
        return GetLastError();
    return 0;
}

}  // namespace ksn::branding
