/*
 * Swaps a file by renaming, and keeps all it needs for the way back on disk beside the target, not
 * in memory. The constructor and the destructor both go through restore, which reads only those
 * side files, so it works equally for a swap made by another process.
 */
#include "support/file_swap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <system_error>

namespace wsc_test {

namespace fs = std::filesystem;

namespace {

fs::path with_suffix(const fs::path& target, const wchar_t* suffix) {
    return fs::path(target.native() + suffix);
}

}  // namespace

file_swap::file_swap(fs::path target, std::optional<fs::path> replacement) : target_(std::move(target)) {
    restore(target_);
    const fs::path kept = with_suffix(target_, L".kept");
    if (fs::exists(target_)) {
        fs::rename(target_, kept);
    } else {
        // The mark is written before the copy is made: a run killed between the two leaves a mark
        // without a target, which restore accepts because fs::remove does not report a missing
        // file as an error.
        std::ofstream(with_suffix(target_, L".placed")).close();
    }
    if (replacement)
        fs::copy_file(*replacement, target_, fs::copy_options::overwrite_existing);
}

file_swap::~file_swap() {
    restore(target_);
}

void file_swap::restore(const fs::path& target) {
    const fs::path kept = with_suffix(target, L".kept");
    const fs::path placed = with_suffix(target, L".placed");
    std::error_code error;
    if (fs::exists(kept)) {
        // rename replaces a file at the target (MoveFileExW with MOVEFILE_REPLACE_EXISTING).
        fs::rename(kept, target, error);
        EXPECT_FALSE(error) << "restoring " << target << ": " << error.message();
    } else if (fs::exists(placed)) {
        fs::remove(target, error);
        EXPECT_FALSE(error) << "removing " << target << ": " << error.message();
        // The mark goes last, so a run killed just before this line can still be undone by the
        // next restore.
        fs::remove(placed, error);
    }
}

}  // namespace wsc_test
