#pragma once
// What the service commands ask of Security Center, as the reporting code carries it out.

#include "vocabulary/product_state.h"

#include <cstdint>

namespace ksn::wsc {

// Each operation raises on failure.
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

}  // namespace ksn::wsc
