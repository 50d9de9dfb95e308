#include "framework/at_exit.h"

#include "framework/at_exit_action_node.h"

#include <atomic>
#include <cstdlib>
#include <memory>

namespace ksn::lifetime {

namespace {

using impl::at_exit_action_node;

// Pushed at the head by any thread with compare-and-swap; taken apart only by the unloading thread.
std::atomic<at_exit_action_node*> action_list{nullptr};
std::atomic<bool> termination_handler_registered{false};

// Takes out the node of highest priority, the one registered last among equals, when its priority is at
// least `lowest`. Nodes pushed while this runs stay in front of the older ones, so "registered last"
// keeps meaning what it says.
at_exit_action_node* take_highest(std::uint32_t lowest) {
    at_exit_action_node* head = action_list.exchange(nullptr);
    at_exit_action_node* best = nullptr;
    at_exit_action_node** best_link = nullptr;
    // The list runs from the newest node to the oldest: the first node met with a priority wins ties.
    for (at_exit_action_node** link = &head; *link; link = &(*link)->next) {
        if (!best || (*link)->priority > best->priority) {
            best = *link;
            best_link = link;
        }
    }
    if (best && best->priority >= lowest)
        *best_link = best->next;
    else
        best = nullptr;

    if (head) {
        // Put the rest back behind anything pushed meanwhile. Pushers only ever change the head pointer,
        // so the tail of what is there now can be extended without a race.
        at_exit_action_node* current = nullptr;
        if (!action_list.compare_exchange_strong(current, head)) {
            while (current->next)
                current = current->next;
            current->next = head;
        }
    }
    return best;
}

void run_all_at_termination() {
    run_at_exit_actions(0);
}

}  // namespace

void register_at_exit_action(std::uint32_t priority, std::function<void()> action) {
    auto node = std::make_unique<at_exit_action_node>(
        at_exit_action_node{priority, std::move(action), action_list.load()});
    while (!action_list.compare_exchange_weak(node->next, node.get())) {
    }
    static_cast<void>(node.release());  // owned by the list from here on
    // In a DLL the run time calls this at the library's own termination (FreeLibrary or process end);
    // in an executable at exit.
    if (!termination_handler_registered.exchange(true))
        std::atexit(run_all_at_termination);
}

void run_at_exit_actions(std::uint32_t lowest) noexcept {
    while (const std::unique_ptr<at_exit_action_node> node{take_highest(lowest)}) {
        try {
            try {
                node->action();
            } catch (const std::exception&) {
                throw impl::at_exit_action_node::action_failed_exception();
            }
        } catch (...) {
            // Dropped: the remaining actions still run.
        }
    }
}

}  // namespace ksn::lifetime
