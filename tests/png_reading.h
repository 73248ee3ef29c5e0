// What a PNG file says about its pixels' shape, read back with libspng for
// the tests of the files that the export and the window write. Any thread.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <spng.h>

namespace zoetra::testing {

// A pHYs chunk: pixels a unit across and down, and the unit (0: unknown,
// the two only a ratio; 1: the metre).
struct PngPhys {
    std::uint32_t perUnitX = 0;
    std::uint32_t perUnitY = 0;
    std::uint8_t unit = 0;

    bool operator==(const PngPhys&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PngPhys& phys)
{
    return out << phys.perUnitX << " x " << phys.perUnitY << " a unit " << int(phys.unit);
}

// The file's pHYs chunk, none when it has none. readable is false, and phys
// says nothing, when the file is no PNG that libspng reads.
struct PngPhysRead {
    bool readable = false;
    std::optional<PngPhys> phys;
};

[[nodiscard]] inline PngPhysRead readPngPhys(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> png { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    PngPhysRead read;
    const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), spng_ctx_free);
    spng_ihdr header {};
    if (!context || spng_set_png_buffer(context.get(), png.data(), png.size()) != 0
        || spng_get_ihdr(context.get(), &header) != 0)
        return read;
    spng_phys phys {};
    const int found = spng_get_phys(context.get(), &phys);
    if (found != 0 && found != SPNG_ECHUNKAVAIL)
        return read;
    read.readable = true;
    if (found == 0)
        read.phys = PngPhys { phys.ppu_x, phys.ppu_y, phys.unit_specifier };
    return read;
}

} // namespace zoetra::testing
