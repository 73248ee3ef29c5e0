/*
 * Checks probeBus against real Unix sockets opened in the same process, pairing how a listener
 * behaves with the address handed to the probe and the answer expected. The listener is bound and
 * listening before the probe starts, so a connection cannot come too early. One that answers does
 * so on its own thread while the test thread sits in the probe. A silent one still has its
 * connections completed by the kernel through the backlog, so silence differs from absence in the
 * missing reply alone.
 */
#include "platform/bus_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

// A listening socket at a path (or an abstract name) that either never says
// a word or answers the first line of the handshake as a bus does.
class FakeBus {
public:
    FakeBus(const std::string& name, bool abstract, bool answers)
    {
        handle_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // An abstract name is marked by a NUL as its first byte. Starting the copy at 1 leaves
        // that zeroed byte in place.
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, name.data(), name.size());
        // The length is part of an abstract name, since trailing NULs would count as bytes of it,
        // so the terminator is added for a path alone. A name of 5 bytes gives 1 + 5 past the
        // start of sun_path when abstract and 5 + 1 as a path.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size()
                                                   + (abstract ? 0 : 1));
        bound_ = ::bind(handle_, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(handle_, 4) == 0;
        if (bound_ && answers)
            server_ = std::thread([this] { answer(); });
    }
    ~FakeBus()
    {
        // The order matters: the flag ends the loop in answer(), the join waits for it, and the
        // handle is closed last so that the thread never polls a closed descriptor.
        done_ = true;
        if (server_.joinable())
            server_.join();
        ::close(handle_);
    }

    [[nodiscard]] bool bound() const { return bound_; }

private:
    void answer()
    {
        while (!done_) {
            pollfd waiting { handle_, POLLIN, 0 };
            // The wait of 10 ms bounds how long the destructor can be held up, because done_ is
            // read again after each timeout.
            if (::poll(&waiting, 1, 10) != 1)
                continue;
            const int client = ::accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            char line[128];
            // Whatever arrives first earns the reply; its words are not checked. The reply is 3 +
            // 16 + 2 = 21 bytes, and MSG_NOSIGNAL keeps a prober that has already hung up from
            // killing the test with SIGPIPE.
            if (::recv(client, line, sizeof line, 0) > 0)
                ::send(client, "OK 0123456789abcdef\r\n", 21, MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int handle_ = -1;
    bool bound_ = false;
    // Written by the test's thread and read by the server's, hence atomic.
    std::atomic<bool> done_ { false };
    std::thread server_;
};

TEST(BusProbe, TellsABusThatAnswersFromOneThatNeverDoes)
{
    testing::TempDir dir;
    // Abstract names have no folder to keep them apart, so the process id separates test runs
    // going on at once.
    const std::string abstractName = "zoetra-bus-probe-" + std::to_string(::getpid());
    struct Case {
        const char* name;
        std::string socket; // none: nothing listens
        bool abstract;
        bool answers;
        std::string address;
        BusAnswer expected;
    } cases[] = {
        { "a bus at a path", dir.file("bus"), false, true, "unix:path=" + dir.file("bus"), BusAnswer::ANSWERS },
        { "with a guid and more addresses", dir.file("bus"), false, true,
          "unix:path=" + dir.file("bus") + ",guid=0123;tcp:host=localhost,port=1", BusAnswer::ANSWERS },
        { "a %-escaped path", dir.file("a b"), false, true, "unix:path=" + dir.file("a%20b"), BusAnswer::ANSWERS },
        { "an abstract name", abstractName, true, true, "unix:abstract=" + abstractName, BusAnswer::ANSWERS },
        { "silent at a path", dir.file("bus"), false, false, "unix:path=" + dir.file("bus"), BusAnswer::SILENT },
        { "silent at an abstract name", abstractName, true, false, "unix:abstract=" + abstractName,
          BusAnswer::SILENT },
        { "nothing listens", {}, false, false, "unix:path=" + dir.file("none"), BusAnswer::UNREACHABLE },
        { "a broken escape", {}, false, false, "unix:path=/tmp/a%2", BusAnswer::NOT_PROBED },
        { "a path too long", {}, false, false, "unix:path=/" + std::string(200, 'x'), BusAnswer::NOT_PROBED },
        { "tcp", {}, false, false, "tcp:host=localhost,port=1", BusAnswer::NOT_PROBED },
        { "a folder to make one in", {}, false, false, "unix:tmpdir=/tmp", BusAnswer::NOT_PROBED },
        { "nothing", {}, false, false, "", BusAnswer::NOT_PROBED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each round, so the listener of one case is gone before the next case binds
        // the same address.
        std::optional<FakeBus> bus;
        // Closing a socket leaves its file behind, and bind fails on a path that exists. Several
        // cases share the path "bus", so the old file has to go first.
        if (!c.socket.empty()) {
            ::unlink(c.socket.c_str());
            bus.emplace(c.socket, c.abstract, c.answers);
            ASSERT_TRUE(bus->bound());
        }
        // Long enough for an answer on a busy machine; a silent bus takes it all.
        EXPECT_EQ(probeBus(c.address, c.answers ? 5000 : 200), c.expected);
    }
}

} // namespace
} // namespace zoetra
