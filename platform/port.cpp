/*
 * Passes messages between tasks through ports, and runs I/O requests on top of them. enqueue links
 * a message into the port's list under mutex_ and then signals the owner, which takes it with
 * getMsg or waits for one in waitPort. The list runs through the messages' own next fields, so a
 * message must stay alive while queued and be in one port at a time. A request sent with sendIO is
 * finished once its type is NT_REPLYMSG, which waitIO waits for before unlinking it.
 */
#include "platform/port.h"

#include <new>

namespace zoetra {

std::unique_ptr<MsgPort> MsgPort::create(Task& owner)
{
    const int bit = owner.allocSignal();
    if (bit < 0)
        return nullptr;
    MsgPort* port = new (std::nothrow) MsgPort(owner, bit);
    // Without a port no destructor will run to give the bit back.
    if (!port)
        owner.freeSignal(bit);
    return std::unique_ptr<MsgPort>(port);
}

MsgPort::~MsgPort()
{
    owner_.freeSignal(bit_);
}

void MsgPort::enqueue(Message* message, bool reply)
{
    {
        std::lock_guard lock(mutex_);
        message->next = nullptr;
        if (tail_)
            tail_->next = message;
        else
            head_ = message;
        tail_ = message;
        // Marked under the lock: whoever sees the reply also finds it queued.
        if (reply)
            message->type.store(NT_REPLYMSG, std::memory_order_release);
    }
    owner_.signal(signalMask());
}

void MsgPort::putMsg(Message* message)
{
    enqueue(message, false);
}

void MsgPort::putReply(Message* message)
{
    enqueue(message, true);
}

Message* MsgPort::getMsg()
{
    std::lock_guard lock(mutex_);
    Message* message = head_;
    if (message) {
        head_ = message->next;
        // enqueue tells an empty list by tail_, so it must not keep pointing at the message taken.
        if (!head_)
            tail_ = nullptr;
        message->next = nullptr;
    }
    return message;
}

Message* MsgPort::waitPort()
{
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (head_)
                return head_;
        }
        owner_.wait(signalMask());
    }
}

// The caller holds mutex_. A message that is not in the list is left alone, which lets waitIO
// finish a request from presetCompleted that was never queued.
void MsgPort::unlink(Message* message)
{
    Message* previous = nullptr;
    for (Message* at = head_; at; previous = at, at = at->next) {
        if (at != message)
            continue;
        (previous ? previous->next : head_) = at->next;
        if (tail_ == at)
            tail_ = previous;
        at->next = nullptr;
        return;
    }
}

void MsgPort::remove(Message* message)
{
    std::lock_guard lock(mutex_);
    unlink(message);
}

bool MsgPort::takeIfReplied(Message* message)
{
    std::lock_guard lock(mutex_);
    if (message->type.load(std::memory_order_acquire) != NT_REPLYMSG)
        return false;
    unlink(message);
    return true;
}

void replyMsg(Message* message)
{
    if (message->replyPort)
        message->replyPort->putReply(message);
    else
        message->type.store(NT_REPLYMSG, std::memory_order_release);
}

void presetCompleted(IoRequest& request, MsgPort* replyPort)
{
    request.replyPort = replyPort;
    request.type.store(NT_REPLYMSG, std::memory_order_relaxed);
}

void sendIO(IoRequest& request)
{
    request.error.store(0, std::memory_order_relaxed);
    // Cleared before the device sees the request; a reply mark from an earlier round would make it
    // look finished at once.
    request.type.store(NT_MESSAGE, std::memory_order_relaxed);
    request.device->beginIO(request);
}

void abortIO(IoRequest& request)
{
    if (request.device && !checkIO(request))
        request.device->abortIO(request);
}

bool checkIO(const IoRequest& request)
{
    return request.type.load(std::memory_order_acquire) == NT_REPLYMSG;
}

void waitIO(IoRequest& request)
{
    MsgPort* port = request.replyPort;
    // Checked before the first wait, so a reply already in does not block, and again after each
    // wake, since the port's signal may have been for another message.
    while (!port->takeIfReplied(&request))
        port->owner().wait(port->signalMask());
}

} // namespace zoetra
