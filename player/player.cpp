#include "player/player.h"

#include <sys/resource.h>
#include <pthread.h>
#include <unistd.h>

#include "anim/frame_reader.h"
#include "platform/audio_device.h"
#include "platform/timer_device.h"

namespace zoetra {

std::unique_ptr<MsgPort> PlayerHost::createReplyPort(Task& owner)
{
    return MsgPort::create(owner);
}

std::unique_ptr<Device> PlayerHost::openTimer()
{
    return TimerDevice::open();
}

std::unique_ptr<Device> PlayerHost::openAudio(std::uint32_t sampleRate)
{
    return AudioDevice::open(sampleRate);
}

namespace {

// The player thread's own state, for its whole life; nothing here is
// allocated per frame.
class Player {
public:
    explicit Player(VideoAreaData& data) : data_(data), task_(data.playerTask) {}

    void run()
    {
        replyPort_ = data_.host->createReplyPort(task_);
        if (!replyPort_)
            return;
        timer_ = data_.host->openTimer();
        if (!timer_) {
            replyPort_.reset();
            return;
        }
        presetCompleted(timerRequest_, replyPort_.get());
        timerRequest_.device = timer_.get();

        data_.host->pushSetPlaying(1);
        if (data_.animation->flags & ANIMF_AUDIO)
            openAudioDevice();
        startOutput();
        mainLoop();
        teardown();
    }

private:
    void openAudioDevice()
    {
        audio_ = data_.host->openAudio(data_.animation->sampleRate);
        if (!audio_)
            return;
        for (AudioRequest& request : audioRequest_) {
            presetCompleted(request, replyPort_.get());
            request.device = audio_.get();
            request.command = CMD_WRITE;
        }
    }

    [[nodiscard]] bool audioOpen() const { return audio_ != nullptr; }

    [[nodiscard]] bool hasAudio(int index) const { return data_.buffers[index]->audioChannels != 0; }

    void startFrameTimer()
    {
        timerRequest_.command = TR_ADDREQUEST;
        const std::uint32_t micros = data_.animation->silentChunkMicros;
        timerRequest_.seconds = micros / 1'000'000;
        timerRequest_.micros = micros % 1'000'000;
        sendIO(timerRequest_);
    }

    void sendAudio(int index, AudioRequest* link)
    {
        const FrameBuffer& buffer = *data_.buffers[index];
        AudioRequest& request = audioRequest_[index];
        request.frequency = data_.animation->sampleRate;
        request.type = buffer.audioChannels == 1 ? AHIST_M8S : AHIST_S8S;
        request.data = buffer.audioData;
        request.length = static_cast<std::uint32_t>(buffer.audioLength * buffer.audioChannels);
        request.link = link;
        sendIO(request);
        audioSent_[index] = true;
    }

    void refill(int index)
    {
        std::lock_guard lock(data_.bufferLocks[index]);
        readNextChunk(*data_.animation, *data_.buffers[index]);
    }

    void publish(int index)
    {
        data_.shownIndex.store(index, std::memory_order_release);
        data_.host->requestRedraw();
    }

    // Starts whatever times the frame of the buffer just published: its own
    // audio (already linked behind the previous frame's, or sent now), or the
    // frame timer for a buffer without audio.
    void paceShownFrame(int index)
    {
        if (audioOpen() && hasAudio(index)) {
            if (!audioSent_[index])
                sendAudio(index, nullptr);
        } else {
            startFrameTimer();
        }
    }

    // Queues a refilled buffer's audio behind the frame on screen, so that it
    // starts on the sample after; a frame on the timer gets it sent when it
    // is published instead.
    void linkRefilled(int index)
    {
        const int shown = 1 - index;
        if (audioOpen() && hasAudio(index) && audioSent_[shown])
            sendAudio(index, &audioRequest_[shown]);
    }

    void startOutput()
    {
        refill(0);
        refill(1);
        refillIndex_ = 0;
        audioSent_ = { false, false };
        publish(0);
        paceShownFrame(0);
        linkRefilled(1);
    }

    // One completion ends the frame of buffers[refillIndex_]: the other
    // buffer goes on screen and this one takes the next chunk.
    void completeFrame()
    {
        const int ended = refillIndex_;
        const int shown = 1 - ended;
        publish(shown);
        // The timer goes out before the refill, so decoding falls within it.
        paceShownFrame(shown);
        audioSent_[ended] = false;
        refill(ended);
        linkRefilled(ended);
        refillIndex_ = shown;
    }

    void carryOut(std::int16_t command)
    {
        if (command == PLAYCMD_RESTART) {
            paused_ = false;
            rewindAnimation(*data_.animation);
            data_.host->pushSetPlaying(1);
        } else if (command == PLAYCMD_TOGGLEPAUSE) {
            data_.host->pushSetPlaying(paused_ ? 1 : 0);
            paused_ = !paused_;
        }
    }

    void mainLoop()
    {
        const std::uint32_t mask = replyPort_->signalMask() | SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F;
        for (;;) {
            const std::uint32_t got = task_.wait(mask);
            if (got & SIGBREAKF_CTRL_C)
                return;
            carryOut(data_.command.exchange(0));
            if (paused_)
                continue;
            while (replyPort_->getMsg())
                completeFrame();
        }
    }

    void teardown()
    {
        if (audioOpen()) {
            // Both are aborted before either is waited for, so that the one
            // linked behind does not start playing in between.
            for (AudioRequest& request : audioRequest_)
                abortIO(request);
            for (AudioRequest& request : audioRequest_)
                waitIO(request);
            audio_.reset();
        }
        abortIO(timerRequest_);
        waitIO(timerRequest_);
        timer_.reset();
        replyPort_.reset();
    }

    VideoAreaData& data_;
    Task& task_;
    std::unique_ptr<MsgPort> replyPort_;
    std::unique_ptr<Device> timer_;
    std::unique_ptr<Device> audio_;
    TimeRequest timerRequest_;
    std::array<AudioRequest, 2> audioRequest_;
    std::array<bool, 2> audioSent_ { false, false };
    int refillIndex_ = 0;
    bool paused_ = false;
};

void nameAndRaiseThisThread()
{
    pthread_setname_np(pthread_self(), "Zoetra");
    // A slightly higher priority where the system grants it unasked; an
    // unprivileged user keeps the default.
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), current - 1);
}

} // namespace

void playerProcess(VideoAreaData& data)
{
    nameAndRaiseThisThread();
    {
        Player player(data);
        player.run();
    }
    // Last act: once the done message is out, nothing of data is touched.
    std::lock_guard forbid(data.processLock);
    data.process = nullptr;
    data.donePort->putMsg(&data.doneMessage);
}

bool startPlayer(VideoAreaData& data)
{
    if (!data.donePort) {
        data.donePort = MsgPort::create(data.guiTask);
        if (!data.donePort)
            return false;
    }
    data.command.store(0);
    data.playerTask.clearSignals(~std::uint32_t { 0 });
    // The lock keeps the new thread from ending before process names it.
    std::lock_guard forbid(data.processLock);
    try {
        data.thread = std::thread([&data] { playerProcess(data); });
    } catch (const std::system_error&) {
        data.process = nullptr;
        return false;
    }
    data.process = &data.playerTask;
    return true;
}

void stopPlayer(VideoAreaData& data)
{
    if (data.donePort) {
        {
            std::lock_guard forbid(data.processLock);
            if (data.process)
                data.process->signal(SIGBREAKF_CTRL_C);
        }
        if (data.thread.joinable())
            data.donePort->waitPort();
        data.donePort->getMsg();
        if (data.thread.joinable())
            data.thread.join();
    }
    data.buffers = { nullptr, nullptr };
    closeAnimation(std::move(data.animation));
}

void sendPlayerCommand(VideoAreaData& data, std::uint32_t command)
{
    std::lock_guard forbid(data.processLock);
    if (!data.process)
        return;
    data.command.store(static_cast<std::int16_t>(command & 0xFFFF));
    data.process->signal(SIGBREAKF_CTRL_F);
}

FrameLease leaseShownFrame(VideoAreaData& data)
{
    if (!data.animation)
        return {};
    // A buffer under refill was published over a moment ago: the second look
    // finds the new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::int32_t index = data.shownIndex.load(std::memory_order_acquire) & 1;
        std::unique_lock lock(data.bufferLocks[index], std::try_to_lock);
        if (lock.owns_lock())
            return FrameLease(data.buffers[index], std::move(lock));
    }
    return {};
}

} // namespace zoetra
