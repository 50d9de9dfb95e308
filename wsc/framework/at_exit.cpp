#include "framework/at_exit.h"

#include "framework/at_exit_action_node.h"

#include <atomic>
#include <cstdlib>
#include <memory>

namespace ksn::lifetime {

namespace {

using impl::at_exit_action_node;

std::atomic<at_exit_action_node*> action_list{nullptr};
std::atomic<bool> termination_handler_registered{false};

// Takes the node of highest priority out of the list (the list is pushed at the head, so the first node
// met among equals is the one registered last). Runs on the unloading thread only.
at_exit_action_node* take_highest(std::uint32_t lowest) {
    at_exit_action_node* head = action_list.exchange(nullptr);
    at_exit_action_node* best = nullptr;
    at_exit_action_node** best_link = nullptr;
    for (at_exit_action_node** link = &head; *link; link = &(*link)->next) {
        if (!best || (*link)->priority > best->priority) {
            best = *link;
            best_link = link;
        }
    }
    if (best && best->priority >= lowest) {
        *best_link = best->next;
    } else {
        best = nullptr;
    }
    // Put the rest back in front of anything registered meanwhile.
    if (head) {
        at_exit_action_node* tail = head;
        while (tail->next)
            tail = tail->next;
        at_exit_action_node* current = action_list.load();
        do {
            tail->next = current;
        } while (!action_list.compare_exchange_weak(current, head));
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
    node.release();  // owned by the list from here on
    if (!termination_handler_registered.exchange(true))
        std::atexit(run_all_at_termination);
}

void run_at_exit_actions(std::uint32_t lowest) noexcept {
    while (std::unique_ptr<at_exit_action_node> node{take_highest(lowest)}) {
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
