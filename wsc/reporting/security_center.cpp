#include "reporting/security_center.h"

#include "reporting/product_operations.h"
#include "reporting/substatus_requests.h"

namespace ksn::wsc {

void security_center_operations::register_av_as() {
    wsc::register_av_as();
}

void security_center_operations::unregister_av_as() {
    wsc::unregister_av_as();
}

void security_center_operations::update_av_as(prod_state state, signature_status signatures,
                                              std::uint32_t scan_substatus, std::uint32_t settings_substatus,
                                              std::uint32_t protection_substatus) {
    wsc::update_av_as(state, signatures, scan_substatus, settings_substatus, protection_substatus);
}

void security_center_operations::register_firewall() {
    wsc::register_firewall();
}

void security_center_operations::unregister_firewall() {
    wsc::unregister_firewall();
}

void security_center_operations::update_firewall(prod_state state) {
    wsc::update_firewall(state);
}

void security_center_operations::make_default_request() {
    wsc::make_default_request();
}

void security_center_operations::update_settings_substatus(std::uint32_t value) {
    wsc::update_settings_substatus(value);
}

void security_center_operations::update_protection_substatus(std::uint32_t value) {
    wsc::update_protection_substatus(value);
}

}  // namespace ksn::wsc
