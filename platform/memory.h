// Heap blocks whose allocation failure is a result (a null block), never an
// exception or an abort. The block owns its memory; moving it moves ownership.
// Any thread may call these.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace zoetra {

struct FreeDeleter {
    void operator()(void* block) const noexcept { std::free(block); }
};

template <typename T>
using Block = std::unique_ptr<T[], FreeDeleter>;

// A block of count zero-filled elements, or null. A count of 0 still gives a
// valid, distinct block so that "allocated" and "failed" stay apart.
template <typename T>
[[nodiscard]] Block<T> allocZeroed(std::size_t count) noexcept
{
    static_assert(std::is_trivial_v<T>);
    return Block<T>(static_cast<T*>(std::calloc(count ? count : 1, sizeof(T))));
}

// A block of count uninitialised elements, or null.
template <typename T>
[[nodiscard]] Block<T> allocUninitialised(std::size_t count) noexcept
{
    static_assert(std::is_trivial_v<T>);
    if (count > SIZE_MAX / sizeof(T))
        return nullptr;
    return Block<T>(static_cast<T*>(std::malloc(count ? count * sizeof(T) : 1)));
}

} // namespace zoetra
