// The stand-in self-protection driver: a kernel-mode driver publishing one brand's handler, open and main
// devices. The open device answers the trust request and counts dump notifications; the handler and main
// devices are only there to be opened. Its service key steers it (spdriver_settings.h).
#include <ntifs.h>

#include "self_protection/protocol.h"
#include "service_key.h"
#include "spdriver_settings.h"
#include "trust.h"

namespace {

namespace sp = ksn::self_protection;
namespace settings = ksn::spdriver;

enum class role { handler, open, main };
constexpr int role_count = 3;

struct device_extension {
    role kind;
    UNICODE_STRING link;
    wchar_t link_text[64];
};

PDEVICE_OBJECT devices[role_count];

const wchar_t* handles_counter(role kind) {
    switch (kind) {
        case role::handler:
            return settings::handler_handles_value;
        case role::open:
            return settings::open_handles_value;
        case role::main:
            break;
    }
    return settings::main_handles_value;
}

NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Whether a steering value asks the request to fail, and with what. Only an error status fails it: a
// success, informational or warning value (STATUS_PENDING among them, which a request completed here
// must never carry) is no failure, and the request is answered as without the value.
bool failure_asked(const wchar_t* value, NTSTATUS* status) {
    ULONG asked = 0;
    if (!spdriver::read_dword(value, &asked) || !NT_ERROR(static_cast<NTSTATUS>(asked)))
        return false;
    *status = static_cast<NTSTATUS>(asked);
    return true;
}

NTSTATUS answer_trust(PIRP irp, const IO_STACK_LOCATION* stack) {
    if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(sp::trust_query))
        return complete(irp, STATUS_INVALID_PARAMETER, 0);
    if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(sp::trust_answer))
        return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
    sp::trust_query query;
    RtlCopyMemory(&query, irp->AssociatedIrp.SystemBuffer, sizeof query);
    spdriver::add_to_counter(settings::trust_queries_value, 1);
    spdriver::write_dword(settings::last_queried_process_value, query.process_id);

    NTSTATUS failure = STATUS_SUCCESS;
    if (failure_asked(settings::trust_status_value, &failure))
        return complete(irp, failure, 0);
    ULONG forced = 0;
    sp::trust_answer answer{};
    answer.trusted = spdriver::read_dword(settings::answer_value, &forced)
                         ? forced
                         : spdriver::decide_trust(query.process_id);
    ULONG length = sizeof answer;
    if (spdriver::read_dword(settings::answer_length_value, &length) && length > sizeof answer)
        length = sizeof answer;
    RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &answer, length);
    return complete(irp, STATUS_SUCCESS, length);
}

NTSTATUS note_dump(PIRP irp) {
    NTSTATUS failure = STATUS_SUCCESS;
    if (failure_asked(settings::dump_status_value, &failure))
        return complete(irp, failure, 0);
    spdriver::add_to_counter(settings::dump_notifications_value, 1);
    return complete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI dispatch(PDEVICE_OBJECT device, PIRP irp) {
    const auto* extension = static_cast<const device_extension*>(device->DeviceExtension);
    const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MajorFunction) {
        case IRP_MJ_CREATE:
            spdriver::add_to_counter(handles_counter(extension->kind), 1);
            return complete(irp, STATUS_SUCCESS, 0);
        case IRP_MJ_CLOSE:
            spdriver::add_to_counter(handles_counter(extension->kind), -1);
            return complete(irp, STATUS_SUCCESS, 0);
        case IRP_MJ_CLEANUP:
            return complete(irp, STATUS_SUCCESS, 0);
        case IRP_MJ_DEVICE_CONTROL:
            if (extension->kind != role::open)
                break;
            if (stack->Parameters.DeviceIoControl.IoControlCode == sp::trust_request)
                return answer_trust(irp, stack);
            if (stack->Parameters.DeviceIoControl.IoControlCode == sp::dump_notification_request)
                return note_dump(irp);
            break;
        default:
            break;
    }
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

void remove_devices() {
    for (PDEVICE_OBJECT& device : devices) {
        if (!device)
            continue;
        auto* extension = static_cast<device_extension*>(device->DeviceExtension);
        if (extension->link.Length)
            IoDeleteSymbolicLink(&extension->link);
        IoDeleteDevice(device);
        device = nullptr;
    }
}

void append(UNICODE_STRING* text, const wchar_t* part) {
    RtlAppendUnicodeToString(text, part);
}

// Whether the symbolic link `link` leads to the device `device_name` (by name: the device itself may be
// gone, as after a crash of the driver host).
bool links_to(UNICODE_STRING* link, const UNICODE_STRING* device_name) {
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, link, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE | OBJ_OPENLINK,
                               nullptr, nullptr);
    HANDLE handle = nullptr;
    if (!NT_SUCCESS(ZwOpenSymbolicLinkObject(&handle, GENERIC_READ, &attributes)))
        return false;
    wchar_t target_text[64];
    UNICODE_STRING target{0, sizeof target_text, target_text};
    const NTSTATUS status = ZwQuerySymbolicLinkObject(handle, &target, nullptr);
    ZwClose(handle);
    return NT_SUCCESS(status) && RtlEqualUnicodeString(&target, device_name, TRUE);
}

NTSTATUS create_device(PDRIVER_OBJECT driver, role kind, const wchar_t* name) {
    wchar_t device_text[64];
    UNICODE_STRING device_name{0, sizeof device_text, device_text};
    append(&device_name, L"\\Device\\");
    append(&device_name, name);

    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(device_extension), &device_name, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    devices[static_cast<int>(kind)] = device;
    auto* extension = static_cast<device_extension*>(device->DeviceExtension);
    extension->kind = kind;
    UNICODE_STRING link{0, sizeof extension->link_text, extension->link_text};
    append(&link, L"\\DosDevices\\");
    append(&link, name);

    status = IoCreateSymbolicLink(&link, &device_name);
    if ((status == STATUS_OBJECT_NAME_COLLISION || status == STATUS_OBJECT_PATH_NOT_FOUND ||
         status == STATUS_OBJECT_TYPE_MISMATCH) &&
        links_to(&link, &device_name)) {
        // A driver host that crashed leaves its links behind: take the stale one over. Windows reports
        // the name as taken; Wine resolves the name through the leftover link, to a target that is gone
        // or to the device just made again. A link to any other device belongs to someone else and stays.
        IoDeleteSymbolicLink(&link);
        status = IoCreateSymbolicLink(&link, &device_name);
    }
    if (NT_SUCCESS(status))
        extension->link = link;
    return status;
}

void NTAPI unload(PDRIVER_OBJECT) {
    remove_devices();
    spdriver::forget_service_key();
}

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
    NTSTATUS status = spdriver::remember_service_key(registry_path);
    if (!NT_SUCCESS(status))
        return status;
    // A device is reachable as soon as its link exists: the routines that answer it come first.
    driver->MajorFunction[IRP_MJ_CREATE] = dispatch;
    driver->MajorFunction[IRP_MJ_CLOSE] = dispatch;
    driver->MajorFunction[IRP_MJ_CLEANUP] = dispatch;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatch;
    driver->DriverUnload = unload;

    ULONG brand = 1;
    spdriver::read_dword(settings::brand_value, &brand);
    const sp::device_names& names = brand == 2 ? sp::second_brand_devices : sp::first_brand_devices;
    ULONG published = settings::handler_device_bit | settings::open_device_bit | settings::main_device_bit;
    spdriver::read_dword(settings::devices_value, &published);

    struct device_plan {
        role kind;
        ULONG bit;
        const wchar_t* name;
    };
    const device_plan plan[role_count] = {{role::handler, settings::handler_device_bit, names.handler},
                                          {role::open, settings::open_device_bit, names.open},
                                          {role::main, settings::main_device_bit, names.main}};
    for (const device_plan& device : plan) {
        // No handle survives a restart of the driver.
        spdriver::write_dword(handles_counter(device.kind), 0);
        if (!(published & device.bit))
            continue;
        status = create_device(driver, device.kind, device.name);
        if (!NT_SUCCESS(status)) {
            spdriver::write_dword(settings::start_status_value, static_cast<ULONG>(status));
            remove_devices();
            spdriver::forget_service_key();
            return status;
        }
    }
    spdriver::write_dword(settings::start_status_value, STATUS_SUCCESS);
    return STATUS_SUCCESS;
}
