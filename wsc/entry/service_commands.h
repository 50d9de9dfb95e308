#pragma once
// The service mode: the product's own services register, unregister and report the product to Security
// Center through commands of the form /svc /ACTION /PRODUCT [/state:... /signatures:... ...].

#include "entry/command_line.h"
#include "reporting/service_operations.h"

namespace ksn::wsc {

// Reads the action and the products from the command and carries it out. A missing action or product,
// or a combination that is not allowed, raises `fatal` (160) before anything is reported.
void process_service_command(const command_line& command, service_operations& operations);

}  // namespace ksn::wsc
