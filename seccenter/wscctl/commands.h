#pragma once
// wscctl's commands. Each takes the request read from its arguments (request.h) and answers the exit code
// (0 done, 1 failed); bad arguments raise usage_error (exit code 2 with the usage text).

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

struct status_request;
struct journal_request;
struct script_request;
struct service_request;
struct reset_request;
struct act_request;

int status_command(const status_request& request);
int journal_command(const journal_request& request);
int script_command(const script_request& request);
int service_command(const service_request& request);
int reset_command(const reset_request& request);
int act_command(const act_request& request);

// Case-insensitive equality of ASCII words.
bool same_word(const std::wstring& a, const wchar_t* b);

}  // namespace seccenter
