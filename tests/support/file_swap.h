#pragma once
// Replacing an installed file for the length of a test: the file that was there comes back on every way
// out of the scope, and what a killed run left behind is undone before the next swap begins.

#include <filesystem>
#include <optional>

namespace wsc_test {

// Moves the file at `target` aside (to "<target>.kept") and puts a copy of `replacement` there, or
// nothing. When the scope ends, whatever is at `target` goes and the kept file comes back; a target that
// had no file before is marked by "<target>.placed" for as long as the copy is there. A run killed inside
// the scope leaves the kept file or the mark: the next file_swap of that target restores from it first.
class file_swap {
public:
    explicit file_swap(std::filesystem::path target,
                       std::optional<std::filesystem::path> replacement = std::nullopt);
    ~file_swap();
    file_swap(const file_swap&) = delete;
    file_swap& operator=(const file_swap&) = delete;

    // Puts back what was at the target before any swap (also what a killed run left): the kept file, or
    // no file where the mark says there was none.
    static void restore(const std::filesystem::path& target);

private:
    std::filesystem::path target_;
};

}  // namespace wsc_test
