#include "support/minidump.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace wsc_test {

namespace {

constexpr std::uint32_t thread_list_stream = 3;
constexpr std::uint32_t exception_stream = 6;
constexpr std::uint32_t comment_stream_w = 11;
constexpr std::uint32_t misc_info_stream = 15;

class bytes_reader {
public:
    explicit bytes_reader(std::vector<char> bytes) : bytes_(std::move(bytes)) {}
    // The sum is 64-bit, so two 32-bit values from the file cannot wrap round and seem to fit.
    bool fits(std::uint64_t offset, std::uint64_t size) const { return offset + size <= bytes_.size(); }
    template <class T>
    T at(std::uint64_t offset) const {
        // Copying allows any offset, aligned or not. There is no range check here: callers must
        // have asked fits() first.
        T value{};
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }
    const char* data(std::uint64_t offset) const { return bytes_.data() + offset; }

private:
    std::vector<char> bytes_;
};

std::optional<minidump> refuse(std::string* problem, const char* text) {
    if (problem)
        *problem = text;
    return std::nullopt;
}

}  // namespace

bool minidump::has_stream(std::uint32_t type) const {
    return std::find(stream_types.begin(), stream_types.end(), type) != stream_types.end();
}

std::optional<minidump> read_minidump(const std::filesystem::path& file, std::string* problem) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return refuse(problem, "cannot open the file");
    const bytes_reader bytes(std::vector<char>(std::istreambuf_iterator<char>(in), {}));
    if (!bytes.fits(0, 32))
        return refuse(problem, "shorter than a header");
    minidump dump;
    dump.signature = bytes.at<std::uint32_t>(0);
    if (dump.signature != 0x504D444D)
        return refuse(problem, "no MDMP signature");
    const auto count = bytes.at<std::uint32_t>(8);
    const auto directory = bytes.at<std::uint32_t>(12);
    dump.flags = bytes.at<std::uint64_t>(24);
    if (!bytes.fits(directory, std::uint64_t{count} * 12))
        return refuse(problem, "stream directory outside the file");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = directory + std::uint64_t{i} * 12;
        const auto type = bytes.at<std::uint32_t>(entry);
        const auto size = bytes.at<std::uint32_t>(entry + 4);
        const auto rva = bytes.at<std::uint32_t>(entry + 8);
        if (type == 0)
            continue;  // unused entry
        if (!bytes.fits(rva, size))
            return refuse(problem, "stream outside the file");
        dump.stream_types.push_back(type);
        if (type == exception_stream && size >= 16) {
            dump.has_exception = true;
            dump.exception_thread_id = bytes.at<std::uint32_t>(rva);
            dump.exception_status = bytes.at<std::uint32_t>(rva + 8);
        } else if (type == comment_stream_w) {
            std::wstring text(size / 2, L'\0');
            for (std::size_t c = 0; c < text.size(); ++c)
                text[c] = static_cast<wchar_t>(bytes.at<std::uint16_t>(rva + 2 * c));
            while (!text.empty() && text.back() == L'\0')
                text.pop_back();
            dump.comment = text;
        } else if (type == misc_info_stream && size >= 12) {
            if (bytes.at<std::uint32_t>(rva + 4) & 1)  // MINIDUMP_MISC1_PROCESS_ID
                dump.process_id = bytes.at<std::uint32_t>(rva + 8);
        } else if (type == thread_list_stream && size >= 4) {
            dump.thread_count = bytes.at<std::uint32_t>(rva);
            constexpr std::uint64_t entry_size = 48;  // MINIDUMP_THREAD, its id first
            for (std::uint32_t t = 0; t < dump.thread_count && 4 + (t + 1) * entry_size <= size; ++t)
                dump.thread_ids.push_back(bytes.at<std::uint32_t>(rva + 4 + t * entry_size));
        }
    }
    return dump;
}

std::vector<std::filesystem::path> dump_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error code, a missing folder gives an empty list instead of an exception. The
    // extension is compared by case, so ".MDMP" is not found.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".mdmp")
            files.push_back(entry.path());
    // Directory order is unspecified; sorting gives tests a stable one.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace wsc_test
