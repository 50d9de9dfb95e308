#pragma once
// A byte range of an image or a resource; every read checks that it stays inside.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace ksn::branding {

class byte_range {
public:
    byte_range(const std::uint8_t* base, std::size_t size) : base_(base), size_(size) {}

    bool holds(std::size_t offset, std::size_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    template <class T>
    std::optional<T> read(std::size_t offset) const {
        if (!holds(offset, sizeof(T)))
            return std::nullopt;
        T value;
        std::memcpy(&value, base_ + offset, sizeof(T));
        return value;
    }
    const std::uint8_t* at(std::size_t offset) const { return base_ + offset; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* base_;
    std::size_t size_;
};

}  // namespace ksn::branding
