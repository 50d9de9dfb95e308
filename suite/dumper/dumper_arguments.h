#pragma once
// The dumper's command line, parsed without the platform (standard C++ only), so that the parser can be
// built and fuzzed on any host:
//   "PROGRAM" --pid N --exception_ptr HEX --thread_id N --dump_level 0|1 --handle_data 0|1
//             --dump_file "PATH" --comment "TEXT"
// A quoted value runs to the next double quote (the writer never puts one inside), so backslashes stand
// as they are, a trailing one included. Every option must be given exactly once, in any order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dumper {

struct arguments {
    std::uint32_t process_id = 0;
    std::uint32_t exception_pointers = 0;  // address inside the dumped process; 0: no exception
    std::uint32_t thread_id = 0;
    bool full_memory = false;  // --dump_level 1
    bool handle_data = false;  // --handle_data 1
    std::wstring dump_file;
    std::wstring comment;
};

// The arguments of a whole command line, program first; nothing when anything is missing, repeated,
// unknown or malformed (`problem`, when given, then says what).
std::optional<arguments> parse_arguments(std::wstring_view command_line, std::string* problem = nullptr);

}  // namespace dumper
