#pragma once
// The service mode: the product's own services register, unregister and report the product to Security
// Center through commands of the form /svc /ACTION /PRODUCT [/state:... /signatures:... ...].

#include "actions/product_state.h"
#include "entry/command_line.h"

#include <cstdint>

namespace ksn::wsc {

// What the commands ask of Security Center; each operation raises on failure.
class service_operations {
public:
    virtual ~service_operations() = default;
    virtual void register_av_as() = 0;
    virtual void unregister_av_as() = 0;
    virtual void update_av_as(prod_state state, signature_status signatures, std::uint32_t scan_substatus,
                              std::uint32_t settings_substatus, std::uint32_t protection_substatus) = 0;
    virtual void register_firewall() = 0;
    virtual void unregister_firewall() = 0;
    virtual void update_firewall(prod_state state) = 0;
    virtual void make_default_request() = 0;
    virtual void update_settings_substatus(std::uint32_t value) = 0;
    virtual void update_protection_substatus(std::uint32_t value) = 0;
};

// Reads the action and the products from the command and carries it out. A missing action or product,
// or a combination that is not allowed, raises `fatal` (160) before anything is reported.
void process_service_command(const command_line& command, service_operations& operations);

}  // namespace ksn::wsc
