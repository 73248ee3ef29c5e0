/*
 * Turns the first entry of a bus address list into a unix socket address, connects to it, sends
 * the opening of the handshake and waits a bounded time for any byte in return. unixSocketOf finds
 * the socket name and has unescape decode it; probeBus then talks over a non-blocking socket of
 * its own, so that poll is the one place where it waits for the bus. Nothing is kept between
 * calls.
 */
#include "platform/bus_probe.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zoetra {

namespace {

// Gives -1 for anything but a hex digit, so that unescape can tell a bad digit by its sign.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A value of the address with its %-escapes undone; none when one is broken.
std::optional<std::string> unescape(std::string_view value)
{
    std::string plain;
    for (std::size_t k = 0; k < value.size(); ++k) {
        if (value[k] != '%') {
            plain += value[k];
            continue;
        }
        // Both digits must lie inside value: for "%4" k + 2 equals the size, 2, and the whole
        // value is refused.
        if (k + 2 >= value.size())
            return std::nullopt;
        const int high = hexValue(value[k + 1]);
        const int low = hexValue(value[k + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%2f" gives 2 * 16 + 15 = 47, a slash.
        plain += static_cast<char>(high * 16 + low);
        k += 2;
    }
    return plain;
}

// The socket address of a unix: entry and its length; none for any other.
std::optional<std::pair<sockaddr_un, socklen_t>> unixSocketOf(std::string_view entry)
{
    constexpr std::string_view UNIX = "unix:";
    if (!entry.starts_with(UNIX))
        return std::nullopt;
    entry.remove_prefix(UNIX.size());
    while (!entry.empty()) {
        const std::size_t comma = entry.find(',');
        const std::string_view pair = entry.substr(0, comma);
        // Without a comma this was the last pair; comma + 1 would then wrap to 0 and the loop
        // would never end.
        entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = pair.substr(0, equals);
        const bool abstract = key == "abstract";
        // Other keys are passed over; the first path or abstract key decides, even if its value
        // proves unusable.
        if (key != "path" && !abstract)
            continue;
        const std::optional<std::string> name = unescape(pair.substr(equals + 1));
        sockaddr_un socket {};
        socket.sun_family = AF_UNIX;
        // An abstract name follows a zero byte and has no end mark.
        const std::size_t offset = abstract ? 1 : 0;
        if (!name || name->empty() || name->size() + offset >= sizeof socket.sun_path)
            return std::nullopt;
        name->copy(socket.sun_path + offset, name->size());
        // Each byte counted here belongs to an abstract name, so a closing zero must not be. An
        // 8-byte name adds 9 to the offset either way: 8 and a closing zero for a path, a leading
        // zero and 8 for an abstract one.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name->size()
                                                   + (abstract ? 0 : 1));
        return std::pair { socket, length };
    }
    return std::nullopt;
}

} // namespace

BusAnswer probeBus(std::string_view address, int timeoutMs)
{
    const std::optional<std::pair<sockaddr_un, socklen_t>> target = unixSocketOf(address.substr(0, address.find(';')));
    if (!target)
        return BusAnswer::NOT_PROBED;
    const int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (handle < 0)
        return BusAnswer::NOT_PROBED;
    // A lambda, so that each early return still passes the one close below.
    const auto answer = [&]() {
        // A full backlog refuses a connection that does not wait: as good
        // as silent, since libdbus would wait.
        if (::connect(handle, reinterpret_cast<const sockaddr*>(&target->first), target->second) != 0)
            return errno == EAGAIN ? BusAnswer::SILENT : BusAnswer::UNREACHABLE;
        // A zero byte, then the first line of the handshake.
        std::string line(1, '\0');
        line += "AUTH EXTERNAL ";
        // The user id goes out as the hex codes of its decimal digits: 1000 becomes 31303030.
        for (const char digit : std::to_string(::getuid())) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(digit));
            line += hex;
        }
        line += "\r\n";
        // MSG_NOSIGNAL turns a peer that has already closed into an error here instead of a
        // SIGPIPE, which by default ends the process.
        if (::send(handle, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return BusAnswer::UNREACHABLE;
        // Fixed once before the loop, so that interrupted waits don't extend the total.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable { handle, POLLIN, 0 };
            // Clamped at 0 because poll takes a negative timeout as no limit.
            const int ready = ::poll(&readable, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
            if (ready == 0)
                return BusAnswer::SILENT;
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return BusAnswer::UNREACHABLE;
            }
            char reply[16];
            const ssize_t got = ::recv(handle, reply, sizeof reply, 0);
            // One byte is enough; what the reply says is not looked at, so a refusal counts as an
            // answer too.
            if (got > 0)
                return BusAnswer::ANSWERS;
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Zero bytes mean that the peer closed the connection.
            return BusAnswer::UNREACHABLE;
        }
    }();
    ::close(handle);
    return answer;
}

} // namespace zoetra
