#include "crashguard/fatal_throw.h"

#include "crashguard/seh_frame.h"
#include "crashguard/throw_info.h"
#include "framework/exceptions.h"

#include <cstdint>
#include <cstdlib>

namespace ksn::crashguard {

namespace {

template <class T>
std::uint32_t address(const T* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The thrown type's descriptor, named as the runtime names the class.
struct fatal_descriptor {
    const void* type_info_vtable;
    void* spare;
    char name[sizeof "class ksn::exceptions::fatal"];
};
const fatal_descriptor fatal_type = {nullptr, nullptr, "class ksn::exceptions::fatal"};
const catchable_type fatal_catchable = {
    0, address(&fatal_type), {0, -1, 0}, static_cast<std::int32_t>(sizeof(exceptions::fatal)), 0};
const catchable_type_array fatal_catchables = {1, {address(&fatal_catchable)}};
const throw_info fatal_throw_info = {0, 0, 0, address(&fatal_catchables)};
// The same records once more, at another address: a fatal that nobody caught.
const throw_info uncaught_fatal_throw_info = {0, 0, 0, address(&fatal_catchables)};

struct announcement {
    ULONG_PTR parameters[3];
};

}  // namespace

bool is_announcement(const EXCEPTION_RECORD& record) noexcept {
    return record.ExceptionCode == cpp_exception_code && record.NumberParameters == 3 &&
           record.ExceptionInformation[parameter_throw_info] ==
               reinterpret_cast<ULONG_PTR>(&fatal_throw_info);
}

void announce_throw(void* object, const std::type_info& type) noexcept {
    if (type != typeid(exceptions::fatal))
        return;
    announcement raised{{cpp_exception_magic, reinterpret_cast<ULONG_PTR>(object),
                         reinterpret_cast<ULONG_PTR>(&fatal_throw_info)}};
    // Continuable, so that the frame below can resume after RaiseException once the vectored handlers
    // (the crash guard's among them) have seen it.
    call_continuing(
        [](void* context) {
            const auto* raised = static_cast<const announcement*>(context);
            RaiseException(cpp_exception_code, 0, 3, raised->parameters);
        },
        &raised, [](const EXCEPTION_RECORD& record) { return is_announcement(record); });
}

bool is_uncaught_fatal(const EXCEPTION_RECORD& record) noexcept {
    return record.ExceptionCode == cpp_exception_code && record.NumberParameters == 3 &&
           record.ExceptionInformation[parameter_throw_info] ==
               reinterpret_cast<ULONG_PTR>(&uncaught_fatal_throw_info);
}

void raise_uncaught(void* object, const std::type_info* type) noexcept {
    // Another type's records are built here on the stack: they are read while the exception is raised on
    // this thread, which never comes back.
    struct named_descriptor {
        const void* type_info_vtable;
        void* spare;
        char name[128];
    } descriptor{nullptr, nullptr, {}};
    catchable_type catchable{};
    catchable_type_array catchables{};
    throw_info info{};
    const throw_info* raised = &uncaught_fatal_throw_info;
    if (!type || *type != typeid(exceptions::fatal)) {
        const char* name = type ? type->name() : "unknown";
        std::size_t at = 0;
        for (; name[at] != '\0' && at + 1 < sizeof descriptor.name; ++at)
            descriptor.name[at] = name[at];
        descriptor.name[at] = '\0';
        catchable = {0, address(&descriptor), {0, -1, 0}, 0, 0};
        catchables = {1, {address(&catchable)}};
        info = {0, 0, 0, address(&catchables)};
        raised = &info;
    }
    const ULONG_PTR parameters[3] = {cpp_exception_magic, reinterpret_cast<ULONG_PTR>(object),
                                     reinterpret_cast<ULONG_PTR>(raised)};
    RaiseException(cpp_exception_code, EXCEPTION_NONCONTINUABLE, 3, parameters);
    // A handler that tried to continue it: nothing is left to do but end.
    std::abort();
}

}  // namespace ksn::crashguard

// Every throw of the modules linked with --wrap=__cxa_throw comes here first.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier): the names ld --wrap gives
[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destructor)(void*));

[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
    ksn::crashguard::announce_throw(object, *type);
    __real___cxa_throw(object, type, destructor);
}
// NOLINTEND(bugprone-reserved-identifier)
}
