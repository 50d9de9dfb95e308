#pragma once
// wscctl's commands. Each takes the arguments after its name and answers the exit code (0 done, 1 failed);
// bad arguments raise usage_error (exit code 2 with the usage text).

#include <stdexcept>
#include <string>
#include <vector>

namespace seccenter {

using arguments = std::vector<std::wstring>;

class usage_error : public std::runtime_error {
public:
    explicit usage_error(std::wstring message) : std::runtime_error("usage"), message_(std::move(message)) {}
    const std::wstring& message() const { return message_; }

private:
    std::wstring message_;
};

// A failed command: wscctl prints the message and exits with 1.
class command_error : public std::runtime_error {
public:
    explicit command_error(std::wstring message)
        : std::runtime_error("failed"), message_(std::move(message)) {}
    const std::wstring& message() const { return message_; }

private:
    std::wstring message_;
};

int status_command(const arguments& args);
int journal_command(const arguments& args);
int script_command(const arguments& args);
int service_command(const arguments& args);
int reset_command(const arguments& args);
int act_command(const arguments& args);

// Case-insensitive equality of ASCII words.
bool same_word(const std::wstring& a, const wchar_t* b);

}  // namespace seccenter
