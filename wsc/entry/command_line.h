#pragma once
// The command-line model lives below every layer that builds or reads command lines (the entry, the
// setup launcher, the actions); entry code keeps including it by this name.
#include "generic/command_line/command_line.h"
