// The service command processor on any relay text: the text parses, and the command either carries out
// operations or raises `fatal` with code 160 before it reported anything. The conversions of the option
// values never raise anything else; to_uint never raises.
#include "entry/command_line.h"
#include "entry/service_commands.h"
#include "framework/exceptions.h"

#include "fuzz_text.h"

#include <string>

namespace {

class recording_operations final : public ksn::wsc::service_operations {
public:
    int calls = 0;
    void register_av_as() override { ++calls; }
    void unregister_av_as() override { ++calls; }
    void update_av_as(ksn::wsc::prod_state state, ksn::wsc::signature_status signatures, std::uint32_t,
                      std::uint32_t, std::uint32_t) override {
        check_state(state);
        if (signatures != ksn::wsc::signature_status::out_of_date &&
            signatures != ksn::wsc::signature_status::up_to_date)
            fuzz::property_failed("a signature status outside its words", L"");
        ++calls;
    }
    void register_firewall() override { ++calls; }
    void unregister_firewall() override { ++calls; }
    void update_firewall(ksn::wsc::prod_state state) override {
        check_state(state);
        ++calls;
    }
    void make_default_request() override { ++calls; }
    void update_settings_substatus(std::uint32_t) override { ++calls; }
    void update_protection_substatus(std::uint32_t) override { ++calls; }

private:
    static void check_state(ksn::wsc::prod_state state) {
        using ksn::wsc::prod_state;
        if (state != prod_state::on && state != prod_state::off && state != prod_state::snoozed)
            fuzz::property_failed("a product state outside its words", L"");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring text = fuzz::units_of(data, size);
    const ksn::command_line command(text);
    recording_operations operations;
    try {
        ksn::wsc::process_service_command(command, operations);
    } catch (const ksn::exceptions::fatal& e) {
        if (e.code() != 160)
            fuzz::property_failed("a fatal other than 160", text);
        if (operations.calls != 0)
            fuzz::property_failed("raised after reporting", text);
    }
    // Each option value through the number conversion: no exception, a leading digit run of up to nine
    // digits read exactly.
    for (const auto& [key, value] : command.options) {
        const std::uint32_t number = ksn::wsc::to_uint(value);
        std::size_t digits = 0;
        while (digits < value.size() && digits < 9 && value[digits] >= L'0' && value[digits] <= L'9')
            ++digits;
        if (digits > 0 && (digits == value.size() || value[digits] < L'0' || value[digits] > L'9') &&
            number != std::stoul(std::wstring(value, 0, digits)))
            fuzz::property_failed("to_uint of a digit run", value);
    }
    return 0;
}
