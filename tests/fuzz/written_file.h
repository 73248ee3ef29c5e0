// Reading back what a fuzz target had the program write: the first bytes of
// a file, the numbers in them and the size a PNG says it has. Each failure
// stops the process through fuzz::check. Any thread may call them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/fuzz/fuzz_check.h"

namespace zoetra::fuzz {

// The file's first count bytes, or all it has when it is shorter.
inline std::vector<std::uint8_t> readHead(const std::filesystem::path& path, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    check(file != nullptr, "a written file can be read");
    bytes.resize(std::fread(bytes.data(), 1, count, file));
    std::fclose(file);
    return bytes;
}

inline std::uint32_t load32be(const std::uint8_t* at)
{
    return std::uint32_t { at[0] } << 24 | std::uint32_t { at[1] } << 16 | std::uint32_t { at[2] } << 8 | at[3];
}

inline std::uint32_t load32le(const std::uint8_t* at)
{
    return std::uint32_t { at[3] } << 24 | std::uint32_t { at[2] } << 16 | std::uint32_t { at[1] } << 8 | at[0];
}

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size in the file's header, which must open as a PNG's does.
inline PngSize pngSize(const std::filesystem::path& path)
{
    // The signature, then IHDR's length, type, width and height.
    static constexpr std::size_t HEAD_BYTES = 24;
    static constexpr std::array<std::uint8_t, 16> START
        = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
    const std::vector<std::uint8_t> head = readHead(path, HEAD_BYTES);
    check(head.size() == HEAD_BYTES && std::memcmp(head.data(), START.data(), START.size()) == 0,
          "a written picture is a PNG");
    return { load32be(&head[16]), load32be(&head[20]) };
}

} // namespace zoetra::fuzz
