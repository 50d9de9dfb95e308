// dump_reader.exe FILE...: prints what each minidump holds, one fact a line (for the demo and by hand):
//   FILE: signature MDMP, flags 0x..., streams 3 4 6 ...
//     exception 0xC0000005 on thread 1234
//     threads 3, process 32
//     comment "Dumped by CrashHandler..."
// Exits 1 when a file is not a readable minidump, 2 with its usage for no file or an option (-h and --help
// print the usage alone, exit code 0).
#include "support/minidump.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr const char* usage =
    "usage: dump_reader FILE...\n"
    "Prints what each minidump holds: its content flags and streams, the exception "
    "and its thread,\nthe thread count and process, the comment. Exit codes: 0 "
    "read, 1 a file is not a minidump, 2 bad arguments.\n";

}  // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--help") == 0 || std::wcscmp(argv[i], L"-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    if (argc < 2 || argv[1][0] == L'-') {
        std::fputs(usage, stderr);
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::string problem;
        const auto dump = wsc_test::read_minidump(argv[i], &problem);
        if (!dump) {
            std::printf("%ls: not a minidump (%s)\n", argv[i], problem.c_str());
            status = 1;
            continue;
        }
        std::printf("%ls: signature MDMP, flags 0x%llx, streams", argv[i],
                    static_cast<unsigned long long>(dump->flags));
        for (const auto type : dump->stream_types)
            std::printf(" %u", type);
        std::printf("\n");
        if (dump->has_exception)
            std::printf("  exception 0x%08X on thread %u\n", dump->exception_status,
                        dump->exception_thread_id);
        else
            std::printf("  no exception\n");
        std::printf("  threads %u, process %u\n", dump->thread_count, dump->process_id);
        if (dump->comment)
            std::printf("  comment \"%ls\"\n", dump->comment->c_str());
    }
    return status;
}
