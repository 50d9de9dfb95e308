#include "standin_common/control_tool.h"

#include <windows.h>

#include <new>
#include <system_error>

#include "standin_common/output.h"
#include "standin_common/utf8.h"

namespace standin {

int run_command(const arguments& args, std::span<const command> commands, const wchar_t* usage_text) {
    if (args.empty())
        throw usage_error(L"a command is missing");
    const std::wstring& name = args[0];
    const arguments rest(args.begin() + 1, args.end());
    for (const command& c : commands) {
        if (same_word(name, c.name))
            return c.run(rest);
    }
    if ((same_word(name, L"help") || name == L"--help" || name == L"/?") && rest.empty()) {
        print(usage_text);
        return 0;
    }
    throw usage_error(L"unknown command '" + name + L"'");
}

journal_options read_journal_options(const arguments& args) {
    journal_options options;
    for (const std::wstring& arg : args) {
        if (arg == L"--json")
            options.json = true;
        else if (arg == L"--clear")
            options.clear = true;
        else
            throw usage_error(L"journal: unknown argument '" + arg + L"'");
    }
    if (options.clear && options.json)
        throw usage_error(L"journal: --clear and --json do not go together");
    return options;
}

bool asks_for_help(const arguments& args) {
    for (const std::wstring& arg : args) {
        if (arg == L"--help" || arg == L"-h")
            return true;
    }
    return false;
}

int control_tool_main(const wchar_t* tool, const wchar_t* usage_text, int argc, wchar_t** argv,
                      int (*run)(const arguments& args)) noexcept {
    try {
        try {
            const arguments args(argv + 1, argv + argc);
            // Asked anywhere, help is all the tool does.
            if (asks_for_help(args)) {
                print(usage_text);
                return 0;
            }
            return run(args);
        } catch (const usage_error& e) {
            print_error(tool + (L": " + e.message()) + L"\n\n" + usage_text);
            return 2;
        } catch (const command_error& e) {
            print_error(tool + (L": " + e.message()) + L"\n");
            return 1;
        } catch (const std::system_error& e) {
            print_error(tool + (L": " + from_utf8(e.what())) + L": error " +
                        std::to_wstring(e.code().value()) + L"\n");
            return 1;
        } catch (const std::bad_alloc&) {
            print_error(tool + std::wstring(L": out of memory\n"));
            return 1;
        } catch (...) {
            print_error(tool + std::wstring(L": unexpected failure\n"));
            return 1;
        }
    } catch (...) {
        return 1;  // the message itself could not be made
    }
}

}  // namespace standin
