#pragma once
// Module-wide clean-up actions with priorities, run highest priority first when the host announces the
// unload (on_orvik_dll_unload) or when the library terminates.

#include <cstdint>
#include <functional>

namespace ksn::lifetime {

// Pushes an action; the first registration also arranges run_at_exit_actions(0) at library termination.
void register_at_exit_action(std::uint32_t priority, std::function<void()> action);

// Runs and removes every action whose priority is at least `lowest`, highest first (among equals, the
// one registered last first). An action that throws does not stop the others. Never raises.
void run_at_exit_actions(std::uint32_t lowest) noexcept;

}  // namespace ksn::lifetime
