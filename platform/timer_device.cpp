/*
 * Completes requests after a delay on the steady clock. beginIO stores a due time in a shared
 * list, and one thread sleeps until the earliest is due, takes it out and replies. abortIO takes
 * an entry out and replies from the caller's thread instead. The list changes only under the
 * mutex, and whoever removes an entry replies to it, so a stored request gets one reply.
 */
#include "platform/timer_device.h"

#include <algorithm>
#include <new>
#include <system_error>

#include <pthread.h>

namespace zoetra {

std::unique_ptr<TimerDevice> TimerDevice::open()
{
    std::unique_ptr<TimerDevice> device(new (std::nothrow) TimerDevice);
    if (!device)
        return nullptr;
    try {
        device->pending_.reserve(4);
        device->thread_ = std::thread(&TimerDevice::run, device.get());
        // Named here, before anyone can look: it would inherit the name of
        // the thread that opens the device.
        pthread_setname_np(device->thread_.native_handle(), "Zoetra timer");
    } catch (const std::exception&) {
        // Destroys the device too; its destructor joins the thread only if it had started.
        return nullptr;
    }
    return device;
}

TimerDevice::~TimerDevice()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void TimerDevice::beginIO(IoRequest& request)
{
    auto& timeRequest = static_cast<TimeRequest&>(request);
    if (request.command != TR_ADDREQUEST) {
        replyMsg(&request);
        return;
    }
    const auto delay = std::chrono::seconds(timeRequest.seconds) + std::chrono::microseconds(timeRequest.micros);
    {
        std::lock_guard lock(mutex_);
        try {
            // Sent while paused, its time starts to run at the resume.
            pending_.push_back({ (paused_ ? pausedAt_ : Clock::now()) + delay, &timeRequest });
        } catch (const std::bad_alloc&) {
            request.error.store(IOERR_ABORTED);
            replyMsg(&request);
            return;
        }
    }
    wake_.notify_all();
}

void TimerDevice::abortIO(IoRequest& request)
{
    // Stays false when the timer thread has already taken the request: the reply is then that
    // thread's to send.
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        auto at = std::find_if(pending_.begin(), pending_.end(),
                               [&](const Pending& pending) { return pending.request == &request; });
        if (at != pending_.end()) {
            pending_.erase(at);
            found = true;
        }
    }
    if (found) {
        // Stored before the reply, since the owner may look at the error as soon as the reply
        // arrives.
        request.error.store(IOERR_ABORTED);
        replyMsg(&request);
    }
}

void TimerDevice::pause()
{
    std::lock_guard lock(mutex_);
    // A second pause must not move pausedAt_, or the time held so far would be missing from the
    // shift at resume.
    if (paused_)
        return;
    paused_ = true;
    pausedAt_ = Clock::now();
}

void TimerDevice::resume()
{
    {
        std::lock_guard lock(mutex_);
        if (!paused_)
            return;
        paused_ = false;
        // Paused at 10 s and resumed at 15 s, a request due at 12 s moves to 17 s and still has
        // its 2 s left. One sent during the pause with a delay of 3 s was stored as due at 13 s
        // and moves to 18 s, 3 s after the resume.
        const Clock::duration held = Clock::now() - pausedAt_;
        for (Pending& pending : pending_)
            pending.due += held;
    }
    wake_.notify_all();
}

void TimerDevice::run()
{
    std::unique_lock lock(mutex_);
    while (!closing_) {
        if (pending_.empty() || paused_) {
            wake_.wait(lock);
            continue;
        }
        auto next = std::min_element(pending_.begin(), pending_.end(),
                                     [](const Pending& a, const Pending& b) { return a.due < b.due; });
        if (Clock::now() < next->due) {
            // Goes round again after waking, because the list may have changed meanwhile: next may
            // be gone, an earlier request may have come, or the timer may be paused.
            wake_.wait_until(lock, next->due);
            continue;
        }
        TimeRequest* request = next->request;
        pending_.erase(next);
        // The reply runs without the lock, so beginIO and abortIO are not held up by it.
        lock.unlock();
        replyMsg(request);
        lock.lock();
    }
}

} // namespace zoetra
