#pragma once
// Reading a minidump file back in tests and tools: the header, the exception stream, the comment stream
// and which other streams are there. Parsed from the file's bytes, independent of dbghelp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wsc_test {

struct minidump {
    std::uint32_t signature = 0;  // "MDMP" read as a little-endian number: 0x504D444D
    std::uint64_t flags = 0;      // the content flags (MINIDUMP_TYPE) the writer asked for
    std::vector<std::uint32_t> stream_types;
    bool has_exception = false;
    std::uint32_t exception_thread_id = 0;
    std::uint32_t exception_status = 0;
    std::optional<std::wstring> comment;  // the CommentStreamW text, without its terminator
    std::uint32_t thread_count = 0;
    std::vector<std::uint32_t> thread_ids;  // of the thread list, in its order
    std::uint32_t process_id = 0;           // from the misc info stream, 0 when absent

    bool has_stream(std::uint32_t type) const;
};

// The dump in `file`; nothing when the file is missing or not a well-formed minidump (`problem` says why).
std::optional<minidump> read_minidump(const std::filesystem::path& file, std::string* problem = nullptr);

// The files of `folder` whose names end in ".mdmp", sorted by name.
std::vector<std::filesystem::path> dump_files(const std::filesystem::path& folder);

}  // namespace wsc_test
