// What the window's end-to-end test asks of the X server and of a screenshot:
//   window_probe close WINDOW             ask a window to close, as a window
//                                         manager's close button does
//   window_probe area SHOT X Y W H        the largest black rectangle inside
//                                         that one of SHOT (a binary PPM), as
//                                         "X Y WIDTH HEIGHT": an empty video area
//   window_probe match FILE SHOT X Y W H  the percentage of the rectangle's
//                                         pixels that equal FILE's frame that
//                                         matches best, stretched over it,
//                                         among those not black in both
//   window_probe fit FILE X Y W H         where the window shows FILE's picture
//                                         at its own shape in that area, as
//                                         "X Y WIDTH HEIGHT"
//   window_probe black SHOT X Y W H       exit 0 when the rectangle is all
//                                         black (or empty)
// Exit 0 on success, 1 on failure, 2 for a wrong command line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "anim/animation.h"
#include "anim/frame_reader.h"
#include "gui/picture_geometry.h"

// Last: Xlib defines macros (None, Status) that would rename our identifiers.
#include <X11/Xlib.h>

namespace {

int closeWindow(const char* id)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::cerr << "window_probe: no display\n";
        return 1;
    }
    const Window window = std::strtoul(id, nullptr, 0);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XCloseDisplay(display);
    return 0;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB, row by row

    [[nodiscard]] std::uint32_t at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// A binary PPM with 8-bit samples; empty when the file is not one.
Picture readPpm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Picture picture;
    int maximum = 0;
    in >> magic >> picture.width >> picture.height >> maximum;
    in.get();
    if (!in || magic != "P6" || maximum != 255 || picture.width <= 0 || picture.height <= 0 || picture.width > 16384
        || picture.height > 16384)
        return {};
    std::vector<unsigned char> bytes(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)
                                     * 3);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return {};
    picture.pixels.resize(bytes.size() / 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] =
            (std::uint32_t { bytes[i * 3] } << 16) | (std::uint32_t { bytes[i * 3 + 1] } << 8) | bytes[i * 3 + 2];
    return picture;
}

struct Rectangle {
    int left, top, width, height;
};

[[nodiscard]] bool inside(const Rectangle& r, const Picture& picture)
{
    return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.left + r.width <= picture.width
        && r.top + r.height <= picture.height;
}

// Rows of the window whose longest black run has the same ends, one below
// the other: the tallest such stack, with runs of at least 64 pixels (no text
// has those).
int findBlackArea(const char* shotPath, const Rectangle& window)
{
    const Picture shot = readPpm(shotPath);
    if (!inside(window, shot)) {
        std::cerr << "window_probe: " << shotPath << " is no binary PPM that holds the window\n";
        return 1;
    }
    struct Run {
        int left = 0, right = 0; // right is one past the end
    };
    std::vector<Run> runs(static_cast<std::size_t>(shot.height));
    for (int y = window.top; y < window.top + window.height; ++y) {
        Run best, current;
        for (int x = window.left; x < window.left + window.width; ++x) {
            if (shot.at(x, y) == 0) {
                if (current.right != x)
                    current.left = x;
                current.right = x + 1;
                if (current.right - current.left > best.right - best.left)
                    best = current;
            }
        }
        runs[static_cast<std::size_t>(y)] = best;
    }
    int bestTop = 0, bestHeight = 0;
    for (int top = window.top; top < window.top + window.height;) {
        const Run run = runs[static_cast<std::size_t>(top)];
        int bottom = top + 1;
        while (bottom < window.top + window.height && runs[static_cast<std::size_t>(bottom)].left == run.left
               && runs[static_cast<std::size_t>(bottom)].right == run.right)
            ++bottom;
        if (run.right - run.left >= 64 && bottom - top > bestHeight) {
            bestTop = top;
            bestHeight = bottom - top;
        }
        top = bottom;
    }
    if (bestHeight == 0) {
        std::cerr << "window_probe: no black area in " << shotPath << "\n";
        return 1;
    }
    const Run run = runs[static_cast<std::size_t>(bestTop)];
    std::cout << run.left << ' ' << bestTop << ' ' << run.right - run.left << ' ' << bestHeight << '\n';
    return 0;
}

int matchFrames(const char* file, const char* shotPath, const Rectangle& area)
{
    std::unique_ptr<zoetra::Animation> animation = zoetra::openAnimation(file);
    zoetra::FrameBuffer* buffer = animation ? zoetra::allocFrameBuffer(*animation) : nullptr;
    const Picture shot = readPpm(shotPath);
    const auto [left, top, width, height] = area;
    if (!buffer || !inside(area, shot)) {
        std::cerr << "window_probe: " << file << " or " << shotPath << " cannot be compared\n";
        return 1;
    }
    const int stride = buffer->bytesPerRow / 4;
    std::int64_t best = 0;
    for (std::size_t i = 0; i < animation->chunks.size(); ++i) {
        if (zoetra::readNextChunk(*animation, *buffer) != zoetra::READ_OK || buffer->width <= 0
            || buffer->height <= 0)
            continue;
        // Black on both sides says nothing: many files have black around
        // their picture, and so has an empty area.
        std::int64_t equal = 0, coloured = 0;
        for (int y = 0; y < height; ++y) {
            // The source pixel that Qt's unsmoothed scaling takes for each target pixel.
            const int sourceY = static_cast<int>(y * static_cast<std::int64_t>(buffer->height) / height);
            for (int x = 0; x < width; ++x) {
                const int sourceX =
                    static_cast<int>(x * static_cast<std::int64_t>(buffer->width) / width);
                const std::uint32_t expected = buffer->pixels[sourceY * stride + sourceX] & 0xFFFFFF;
                const std::uint32_t shown = shot.at(left + x, top + y);
                if (expected == 0 && shown == 0)
                    continue;
                ++coloured;
                // Qt may round a target pixel to the source pixel beside the
                // one computed here: a neighbour's colour counts as well.
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; ++dy)
                    for (int dx = -1; dx <= 1 && !found; ++dx) {
                        const int sx = std::clamp(sourceX + dx, 0, buffer->width - 1);
                        const int sy = std::clamp(sourceY + dy, 0, buffer->height - 1);
                        found = (buffer->pixels[sy * stride + sx] & 0xFFFFFF) == shown;
                    }
                equal += found;
            }
        }
        if (coloured > 0)
            best = std::max(best, equal * 100 / coloured);
    }
    std::cout << best << '\n';
    return 0;
}

int fitPicture(const char* file, const Rectangle& area)
{
    const std::unique_ptr<zoetra::Animation> animation = zoetra::openAnimation(file);
    if (!animation) {
        std::cerr << "window_probe: " << file << " does not open\n";
        return 1;
    }
    const QRect fitted = zoetra::pictureRect(zoetra::AspectMode::KEEP, QSize(animation->width, animation->height),
                                             animation->pixelShape,
                                             QRect(area.left, area.top, area.width, area.height));
    std::cout << fitted.x() << ' ' << fitted.y() << ' ' << fitted.width() << ' ' << fitted.height() << '\n';
    return 0;
}

int allBlack(const char* shotPath, const Rectangle& area)
{
    if (area.width <= 0 || area.height <= 0)
        return 0;
    const Picture shot = readPpm(shotPath);
    if (!inside(area, shot)) {
        std::cerr << "window_probe: " << shotPath << " does not hold the rectangle\n";
        return 1;
    }
    for (int y = area.top; y < area.top + area.height; ++y) {
        for (int x = area.left; x < area.left + area.width; ++x) {
            if (shot.at(x, y) != 0) {
                std::cerr << "window_probe: pixel " << x << "," << y << " is not black\n";
                return 1;
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "close" && argc == 3)
        return closeWindow(argv[2]);
    auto rectangle = [argv](int first) {
        return Rectangle { std::atoi(argv[first]), std::atoi(argv[first + 1]), std::atoi(argv[first + 2]),
                           std::atoi(argv[first + 3]) };
    };
    if (command == "area" && argc == 7)
        return findBlackArea(argv[2], rectangle(3));
    if (command == "match" && argc == 8)
        return matchFrames(argv[2], argv[3], rectangle(4));
    if (command == "fit" && argc == 7)
        return fitPicture(argv[2], rectangle(3));
    if (command == "black" && argc == 7)
        return allBlack(argv[2], rectangle(3));
    std::cerr << "usage: window_probe close WINDOW | area SHOT.ppm X Y W H | match FILE SHOT.ppm X Y W H | "
                 "fit FILE X Y W H | black SHOT.ppm X Y W H\n";
    return 2;
}
