#pragma once
// wscctl's output: the control tools' shared output helpers under wscctl's names.

#include "standin_common/output.h"

namespace seccenter {

using standin::json_string;
using standin::print;
using standin::print_error;
using standin::table;

}  // namespace seccenter
