/*
 * Exercises the platform layer from the bottom up: task signals, message ports that wake their
 * owner through a signal, device requests that are answered on a port, the timer device, and the
 * count of usable cores. Blocking calls are tested by letting a second thread act after a delay
 * and checking that the waiter did not return before it. The fixtures build on each other: Port
 * supplies a task and a port, and Requests and Timer add a device whose replies arrive there.
 */
#include "platform/cores.h"
#include "platform/port.h"
#include "platform/task.h"
#include "platform/timer_device.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sched.h>

namespace zoetra {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::microseconds;

// Long enough that a waiter that did not block would be caught returning early.
constexpr milliseconds HOLD_OFF { 30 };
// Only catches a hang or a wildly late completion: machines running the tests may be loaded.
constexpr milliseconds GENEROUS { 500 };

// The shift is done on an unsigned 32-bit value, so bit 31 is well defined. The bit must be from 0
// to 31.
constexpr std::uint32_t bitMask(int bit) { return std::uint32_t { 1 } << bit; }

static_assert(SIGBREAKF_CTRL_C == 0x1000 && SIGBREAKF_CTRL_F == 0x8000,
              "the break signals keep the values the rest of the program knows");

// Runs action on another thread after HOLD_OFF; passed() turns true just
// before it, so a waiter that returns while it is false did not wait.
class LaterOnAnotherThread {
public:
    // The thread may start running before the constructor returns. It touches passed_, which is
    // declared first and so is already initialised.
    template <typename Action>
    explicit LaterOnAnotherThread(Action action)
        : thread_([this, action] {
            std::this_thread::sleep_for(HOLD_OFF);
            passed_.store(true);
            action();
        })
    {
    }
    // The join makes the end of the scope wait for the action. Whatever the action captured by
    // reference must be declared before this object, so that it is still alive then.
    ~LaterOnAnotherThread() { thread_.join(); }
    [[nodiscard]] bool passed() const { return passed_.load(); }

private:
    std::atomic<bool> passed_ { false };
    std::thread thread_;
};

TEST(Task, SignalBeforeWaitReturnsAtOnce)
{
    Task task;
    task.signal(SIGBREAKF_CTRL_C);
    EXPECT_EQ(task.wait(SIGBREAKF_CTRL_C), SIGBREAKF_CTRL_C);
    // clearSignals returns the bits that were pending, so 0 for the full mask shows that wait
    // consumed the signal it returned.
    EXPECT_EQ(task.clearSignals(~std::uint32_t { 0 }), 0u);
}

TEST(Task, WaitTakesOnlyTheBitsOfItsMask)
{
    struct Case {
        const char* name;
        std::uint32_t pending;
        std::uint32_t mask;
        std::uint32_t returned;
        std::uint32_t left;
    };
    const Case cases[] = {
        { "one bit, waited for", SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C, 0 },
        { "mask wider than what is set", SIGBREAKF_CTRL_F, SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F, SIGBREAKF_CTRL_F, 0 },
        { "both break signals together", SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F, SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F,
          SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F, 0 },
        { "a bit outside the mask stays", SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F, SIGBREAKF_CTRL_F, SIGBREAKF_CTRL_F,
          SIGBREAKF_CTRL_C },
        { "port bit taken, break signal stays", bitMask(16) | SIGBREAKF_CTRL_C, bitMask(16) | SIGBREAKF_CTRL_F,
          bitMask(16), SIGBREAKF_CTRL_C },
        { "highest bit", bitMask(31) | bitMask(17), bitMask(31), bitMask(31), bitMask(17) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh task for each case keeps bits left by one case out of the next.
        Task task;
        task.signal(c.pending);
        EXPECT_EQ(task.wait(c.mask), c.returned);
        EXPECT_EQ(task.clearSignals(~std::uint32_t { 0 }), c.left);
    }
}

TEST(Task, SignalFromAnotherThreadWakesTheWaiter)
{
    Task task;
    std::uint32_t got = 0;
    {
        // A pending bit outside the mask must not end the wait.
        task.signal(SIGBREAKF_CTRL_F);
        LaterOnAnotherThread later([&] { task.signal(SIGBREAKF_CTRL_C); });
        got = task.wait(SIGBREAKF_CTRL_C);
        // Checked inside the scope, before the destructor joins: after the join passed() would be
        // true even for a wait that returned early.
        EXPECT_TRUE(later.passed()) << "wait returned before the signal was sent";
    }
    EXPECT_EQ(got, SIGBREAKF_CTRL_C);
    EXPECT_EQ(task.clearSignals(~std::uint32_t { 0 }), SIGBREAKF_CTRL_F);
}

TEST(Task, AllocatesDistinctHighBitsUntilNoneIsLeft)
{
    Task task;
    std::uint32_t taken = 0;
    // Bits 16 to 31 are the ones handed out, sixteen in all. The lower half, which holds the break
    // signals, is never allocated.
    for (int i = 0; i < 16; ++i) {
        const int bit = task.allocSignal();
        ASSERT_GE(bit, 16);
        ASSERT_LE(bit, 31);
        EXPECT_FALSE(taken & bitMask(bit)) << "bit " << bit << " handed out twice";
        taken |= bitMask(bit);
    }
    EXPECT_EQ(task.allocSignal(), -1);

    // Bits that were never handed out cannot be freed into use.
    for (int reserved : { -1, 0, 12, 15, 32, 40 })
        task.freeSignal(reserved);
    // Still -1 after the bad frees: had a number such as 12 or 32 entered the pool, this call
    // would hand it out.
    EXPECT_EQ(task.allocSignal(), -1);

    task.freeSignal(21);
    task.signal(bitMask(21)); // left over from the bit's last user
    // Bit 21 is the one bit free at this point, so the result is exact, not just some valid bit.
    EXPECT_EQ(task.allocSignal(), 21);
    EXPECT_EQ(task.clearSignals(bitMask(21)), 0u) << "a new bit starts clear";
    EXPECT_EQ(task.allocSignal(), -1);
}

// Gives a test a task, a port owned by it and five messages. The owner is declared before the
// port, so it outlives the port that signals it.
class Port : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = MsgPort::create(owner);
        ASSERT_TRUE(port);
    }

    Task owner;
    std::unique_ptr<MsgPort> port;
    std::array<Message, 5> messages;
};

TEST_F(Port, DeliversInArrivalOrderAndSignalsTheOwner)
{
    EXPECT_EQ(port->getMsg(), nullptr);
    for (Message& message : messages)
        port->putMsg(&message);
    // Five puts leave a single pending bit: signals do not count. A receiver must therefore empty
    // the queue after waking, not take one message per signal.
    EXPECT_EQ(owner.clearSignals(~std::uint32_t { 0 }), port->signalMask());
    for (Message& message : messages)
        EXPECT_EQ(port->getMsg(), &message);
    EXPECT_EQ(port->getMsg(), nullptr);

    // The queue is whole again after it ran empty.
    port->putMsg(&messages[2]);
    // The second message after the queue ran empty proves that the tail was reset too; a stale
    // tail would lose it or link it to an old message.
    port->putMsg(&messages[0]);
    EXPECT_EQ(port->getMsg(), &messages[2]);
    EXPECT_EQ(port->getMsg(), &messages[0]);
    EXPECT_EQ(port->getMsg(), nullptr);
}

TEST_F(Port, WaitPortReturnsTheOldestAndLeavesItQueued)
{
    port->putMsg(&messages[0]);
    port->putMsg(&messages[1]);
    EXPECT_EQ(port->waitPort(), &messages[0]);
    EXPECT_EQ(port->waitPort(), &messages[0]);
    EXPECT_EQ(port->getMsg(), &messages[0]);
    EXPECT_EQ(port->waitPort(), &messages[1]);
}

TEST_F(Port, WaitPortBlocksUntilAnotherThreadPuts)
{
    // A stale signal with nothing queued must not end the wait.
    owner.signal(port->signalMask());
    LaterOnAnotherThread later([&] { port->putMsg(&messages[3]); });
    // The stale bit wakes the task once with an empty queue, so waitPort has to look again and go
    // back to waiting.
    EXPECT_EQ(port->waitPort(), &messages[3]);
    EXPECT_TRUE(later.passed()) << "waitPort returned before anything was put";
    EXPECT_EQ(port->getMsg(), &messages[3]);
}

TEST_F(Port, RemoveTakesOutOneQueuedMessage)
{
    // left holds indexes into messages in the order they should come out, without message 4, which
    // the test appends itself.
    struct Case {
        const char* name;
        int removed; // index into messages; 3 is never queued, 4 comes after the removal
        std::vector<int> left;
    };
    const Case cases[] = {
        { "first", 0, { 1, 2 } },
        { "middle", 1, { 0, 2 } },
        { "last", 2, { 0, 1 } },
        { "not queued", 3, { 0, 1, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i)
            port->putMsg(&messages[i]);
        port->remove(&messages[c.removed]);
        // One put after the removal shows whether the tail is still right.
        port->putMsg(&messages[4]);
        std::vector<Message*> expected;
        for (int i : c.left)
            expected.push_back(&messages[i]);
        expected.push_back(&messages[4]);
        std::vector<Message*> got;
        // Draining the port also leaves it empty for the next case, since all cases share one port
        // and the same messages.
        while (Message* message = port->getMsg())
            got.push_back(message);
        EXPECT_EQ(got, expected);
    }
}

TEST(PortCreation, FailsWhenTheOwnerHasNoFreeSignal)
{
    Task owner;
    std::vector<std::unique_ptr<MsgPort>> ports;
    std::uint32_t masks = 0;
    // Creates ports until the sixteen allocatable signals are used up. The ports vector keeps them
    // alive, because a port that went away would free its bit and the loop would not end.
    for (;;) {
        auto port = MsgPort::create(owner);
        if (!port)
            break;
        EXPECT_FALSE(masks & port->signalMask()) << "two ports share a signal";
        masks |= port->signalMask();
        ports.push_back(std::move(port));
    }
    EXPECT_EQ(ports.size(), 16u);
    EXPECT_EQ(MsgPort::create(owner), nullptr);
    // Deleting a port gives its signal back.
    ports.erase(ports.begin() + 5);
    EXPECT_NE(MsgPort::create(owner), nullptr);
}

// A device that completes a request only when told to, from another thread,
// and counts the aborts it was asked for.
class HeldDevice final : public Device {
public:
    // Just keeps the address. The request stays incomplete until the test replies to it or aborts
    // it, and a later send replaces the address.
    void beginIO(IoRequest& request) override { held = &request; }
    void abortIO(IoRequest& request) override
    {
        ++aborts;
        // The error is stored before the reply, because the reply lets the waiter go on and read
        // it.
        request.error.store(IOERR_ABORTED);
        replyMsg(&request);
    }
    void pause() override {}
    void resume() override {}

    IoRequest* held = nullptr;
    int aborts = 0;
};

class Requests : public Port {
protected:
    HeldDevice device;
    std::array<IoRequest, 2> requests;
};

TEST_F(Requests, ANeverSentRequestCountsAsCompleted)
{
    struct Case {
        const char* name;
        Device* device;
    };
    const Case cases[] = {
        { "device never opened", nullptr },
        { "device open, request never sent", &device },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IoRequest request;
        // Marks the request as already done and sets its reply port. Without this a request that
        // was never sent would leave waitIO with no reply to wait for.
        presetCompleted(request, port.get());
        request.device = c.device;
        EXPECT_TRUE(checkIO(request));
        abortIO(request);
        waitIO(request);
        // This device would count an abort and put a reply on the port, so the two checks together
        // show that abortIO stopped at the completed request.
        EXPECT_EQ(device.aborts, 0) << "abortIO reached the device for a completed request";
        EXPECT_EQ(port->getMsg(), nullptr);
    }
}

TEST_F(Requests, WaitIOWaitsForTheReplyAndTakesItOffThePort)
{
    IoRequest& request = requests[0];
    presetCompleted(request, port.get());
    request.device = &device;
    sendIO(request);
    // sendIO has to clear the completed state, otherwise waitIO would return at once.
    EXPECT_FALSE(checkIO(request));
    ASSERT_EQ(device.held, &request);
    {
        // The reply comes from another thread while this one is blocked in waitIO, as with a real
        // device.
        LaterOnAnotherThread later([&] { replyMsg(&request); });
        waitIO(request);
        EXPECT_TRUE(later.passed()) << "waitIO returned before the reply";
    }
    EXPECT_TRUE(checkIO(request));
    EXPECT_EQ(request.error.load(), 0);
    EXPECT_EQ(port->getMsg(), nullptr);
    // Once completed, abortIO and waitIO are no-ops.
    abortIO(request);
    waitIO(request);
    EXPECT_EQ(device.aborts, 0);
}

TEST_F(Requests, WaitIOLeavesOtherRepliesQueued)
{
    for (IoRequest& request : requests) {
        presetCompleted(request, port.get());
        request.device = &device;
        sendIO(request);
    }
    // Request 0 is answered first, so its reply is at the head of the port when waitIO looks for
    // request 1. The wait must pick its own reply by identity, not take the oldest.
    replyMsg(&requests[0]);
    {
        LaterOnAnotherThread later([&] { replyMsg(&requests[1]); });
        waitIO(requests[1]);
        EXPECT_TRUE(later.passed());
    }
    EXPECT_EQ(port->getMsg(), &requests[0]);
    EXPECT_EQ(port->getMsg(), nullptr);
}

TEST_F(Requests, AbortThenWaitEndsASentRequest)
{
    IoRequest& request = requests[0];
    presetCompleted(request, port.get());
    request.device = &device;
    sendIO(request);
    abortIO(request);
    waitIO(request);
    // HeldDevice replies from within abortIO, so waitIO finds the reply there. It is still needed,
    // to take the message off the port.
    EXPECT_EQ(device.aborts, 1);
    EXPECT_EQ(request.error.load(), IOERR_ABORTED);
    EXPECT_EQ(port->getMsg(), nullptr);
}

class Timer : public Port {
protected:
    void SetUp() override
    {
        // The base set-up comes first because presetCompleted needs the port it creates.
        Port::SetUp();
        timer = TimerDevice::open();
        ASSERT_TRUE(timer);
        for (TimeRequest& request : requests) {
            presetCompleted(request, port.get());
            request.device = timer.get();
        }
    }

    // The delay is seconds plus micros, counted from the send. Requests may be sent again once
    // they have completed, as the tests do.
    void send(TimeRequest& request, std::uint32_t seconds, std::uint32_t micros)
    {
        request.command = TR_ADDREQUEST;
        request.seconds = seconds;
        request.micros = micros;
        sendIO(request);
    }

    std::unique_ptr<TimerDevice> timer;
    std::array<TimeRequest, 4> requests;
};

TEST_F(Timer, FrameDelayNeverEndsEarly)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Taken before the send, so the measured time includes the cost of sending and cannot come
        // out shorter than the delay itself.
        const auto sent = Clock::now();
        send(requests[0], 0, 20000);
        waitIO(requests[0]);
        const auto took = Clock::now() - sent;
        EXPECT_GE(took, milliseconds(20));
        EXPECT_LT(took, GENEROUS);
        EXPECT_EQ(requests[0].error.load(), 0);
        EXPECT_EQ(port->getMsg(), nullptr);
    }
}

TEST_F(Timer, AbortCompletesAPendingRequestAtOnce)
{
    const auto sent = Clock::now();
    send(requests[0], 10, 0);
    std::this_thread::sleep_for(milliseconds(5));
    EXPECT_FALSE(checkIO(requests[0]));
    abortIO(requests[0]);
    waitIO(requests[0]);
    // The request had ten seconds to run, so finishing within half a second can only be the
    // abort's doing.
    EXPECT_LT(Clock::now() - sent, GENEROUS);
    EXPECT_EQ(requests[0].error.load(), IOERR_ABORTED);

    // The error belongs to that send only.
    send(requests[0], 0, 0);
    waitIO(requests[0]);
    EXPECT_EQ(requests[0].error.load(), 0);
}

TEST_F(Timer, RequestsCompleteInTheOrderOfTheirDeadlines)
{
    // Each request's own send time is kept, as its delay counts from there and not from the start
    // of the test.
    struct Sent {
        std::uint32_t micros;
        Clock::time_point at;
    };
    // Sent in this order; the deadlines order them 3, 1, 2, 0.
    std::array<Sent, 4> sent { { { 60000, {} }, { 20000, {} }, { 40000, {} }, { 0, {} } } };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i].at = Clock::now();
        send(requests[i], 0, sent[i].micros);
    }
    std::vector<std::size_t> order;
    while (order.size() < sent.size()) {
        Message* reply = port->waitPort();
        // waitPort leaves the message queued, so it has to be taken off here or the loop would see
        // the same reply again.
        ASSERT_EQ(port->getMsg(), reply);
        const auto now = Clock::now();
        // The replies are elements of the requests array, so the distance from its start gives the
        // index of the request.
        const std::size_t i = static_cast<std::size_t>(static_cast<TimeRequest*>(reply) - requests.data());
        ASSERT_LT(i, sent.size());
        EXPECT_GE(now - sent[i].at, std::chrono::microseconds(sent[i].micros)) << "request " << i;
        order.push_back(i);
    }
    EXPECT_EQ(order, (std::vector<std::size_t> { 3, 1, 2, 0 }));
}

TEST_F(Timer, PausedRequestsKeepTheTimeTheyHadLeft)
{
    const auto sent = Clock::now();
    send(requests[0], 0, 30000);
    timer->pause();
    // Read after pause() returned, as resumed is read before resume(). The difference is thus no
    // longer than the real pause, and the limit checked later is never too strict.
    const auto paused = Clock::now();
    send(requests[1], 0, 10000);
    // The sleep is longer than both delays, so a timer that kept counting would have completed
    // both requests by now.
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_FALSE(checkIO(requests[0])) << "completed while paused";
    EXPECT_FALSE(checkIO(requests[1])) << "sent while paused, completed before the resume";

    // An abort does not wait for the resume.
    send(requests[2], 10, 0);
    abortIO(requests[2]);
    waitIO(requests[2]);
    EXPECT_EQ(requests[2].error.load(), IOERR_ABORTED);

    const auto resumed = Clock::now();
    timer->resume();
    waitIO(requests[0]);
    // Request 0 needs its 30 ms plus the length of the pause: with a pause of 60 ms, at least 90
    // ms after the send.
    EXPECT_GE(Clock::now() - sent, microseconds(30000) + (resumed - paused));
    waitIO(requests[1]);
    // Request 1 was sent during the pause, so none of its 10 ms had passed when the timer resumed.
    EXPECT_GE(Clock::now() - resumed, microseconds(10000));
    EXPECT_EQ(port->getMsg(), nullptr);
}

TEST(UsableCores, CountsTheCoresOfTheAffinityMask)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(usableCores(), static_cast<unsigned>(CPU_COUNT(&allowed)));
    // On a thread of its own, so that the test's threads keep their cores.
    unsigned pinned = 0;
    std::thread([&allowed, &pinned] {
        int first = 0;
        // Looks for a core this process may use: core 0 may be outside the mask, and pinning to a
        // forbidden core fails.
        while (!CPU_ISSET(first, &allowed))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            pinned = usableCores();
    }).join();
    // pinned is still 0 if the affinity could not be set, so that failure shows here as well.
    EXPECT_EQ(pinned, 1u);
}

} // namespace
} // namespace zoetra
