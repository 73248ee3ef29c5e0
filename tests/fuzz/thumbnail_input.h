// How fuzz_thumbnail reads its input: a byte that chooses the thumbnail's
// size, then the file. Shared with the seed maker so that both read the same
// layout. Plain functions over values; any thread may call them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zoetra::fuzz {

// The sizes asked for: those file managers ask for (up to 1024), a few small
// ones and 0, which --size refuses. Above some 2,900 the thumbnail's own
// pixels would take more than the 64 MB that a thumbnail of any file is
// held to.
constexpr std::array<int, 8> THUMBNAIL_SIZES = { 0, 1, 17, 64, 128, 256, 512, 1024 };

struct ThumbnailInput {
    int size = 0;
    std::span<const std::uint8_t> file;
};

inline ThumbnailInput splitThumbnailInput(std::span<const std::uint8_t> data)
{
    if (data.empty())
        return { THUMBNAIL_SIZES[0], data };
    return { THUMBNAIL_SIZES[data[0] % THUMBNAIL_SIZES.size()], data.subspan(1) };
}

// An input for size, one of THUMBNAIL_SIZES, and the file's bytes.
inline std::vector<std::uint8_t> thumbnailInputBytes(int size, const std::vector<std::uint8_t>& file)
{
    const auto choice = std::find(THUMBNAIL_SIZES.begin(), THUMBNAIL_SIZES.end(), size) - THUMBNAIL_SIZES.begin();
    std::vector<std::uint8_t> bytes { static_cast<std::uint8_t>(choice) };
    bytes.insert(bytes.end(), file.begin(), file.end());
    return bytes;
}

} // namespace zoetra::fuzz
