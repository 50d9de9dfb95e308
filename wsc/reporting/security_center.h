#pragma once
// The service commands carried out against Security Center.

#include "reporting/service_operations.h"

namespace ksn::wsc {

class security_center_operations final : public service_operations {
public:
    void register_av_as() override;
    void unregister_av_as() override;
    void update_av_as(prod_state state, signature_status signatures, std::uint32_t scan_substatus,
                      std::uint32_t settings_substatus, std::uint32_t protection_substatus) override;
    void register_firewall() override;
    void unregister_firewall() override;
    void update_firewall(prod_state state) override;
    void make_default_request() override;
    void update_settings_substatus(std::uint32_t value) override;
    void update_protection_substatus(std::uint32_t value) override;
};

}  // namespace ksn::wsc
