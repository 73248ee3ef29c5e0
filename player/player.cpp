#include "player/player.h"

#include <sys/resource.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/audio/audio_device.h"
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

std::unique_ptr<Device> PlayerHost::openAudio(std::uint32_t sampleRate, std::size_t maxRequests)
{
    return AudioDevice::open(sampleRate, maxRequests);
}

ReadResult PlayerHost::readChunk(Animation& animation, std::size_t index, FrameBuffer& buffer)
{
    return readChunkAt(animation, index, buffer);
}

bool attachAnimation(VideoAreaData& data, std::unique_ptr<Animation> animation)
{
    data.buffers.clear();
    data.timeline = ChunkTimeline {};
    data.animation.reset();
    if (!animation || !buildTimeline(*animation, data.timeline))
        return false;
    const std::size_t size = frameRingSize(*animation);
    try {
        data.buffers.reserve(size);
    } catch (const std::bad_alloc&) {
        data.timeline = ChunkTimeline {};
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        FrameBuffer* buffer = allocFrameBuffer(*animation);
        if (!buffer) {
            data.buffers.clear();
            data.timeline = ChunkTimeline {};
            return false;
        }
        data.buffers.push_back(buffer);
    }
    data.shownIndex.store(0, std::memory_order_relaxed);
    data.shownChunk.store(0, std::memory_order_relaxed);
    data.animation = std::move(animation);
    return true;
}

namespace {

// Spreads a whole number of microseconds or sample frames over chunks
// without losing the fractions: n / d per chunk, the remainder carried on.
class Apportion {
public:
    std::uint64_t take(std::uint64_t numerator, std::uint64_t denominator)
    {
        const std::uint64_t total = numerator + carried_;
        carried_ = total % denominator;
        return total / denominator;
    }
    void reset() { carried_ = 0; }

private:
    std::uint64_t carried_ = 0;
};

// The player thread's own state, for its whole life; nothing here is
// allocated per frame.
//
// The buffers form a ring. From base_ on, filled_ of them hold the next
// chunks in play order (slotChunk_ says which). While running_, base_ is on
// screen and every filled buffer is paced: with the audio device open, each
// has its request queued in ring order (a silent chunk as its frame time of
// silence), and the completion of the oldest ends the frame on screen;
// without it, the timer times base_ alone. A completion publishes the next
// buffer and frees the one just heard, which the loop then refills with
// nextRead_. Without loop, the fill stops after the last chunk and the
// pass ends when that has been heard.
class Player {
public:
    explicit Player(VideoAreaData& data)
        : data_(data), task_(data.playerTask), animation_(*data.animation), timeline_(data.timeline),
          ringSize_(data.buffers.size()), chunkCount_(data.animation->chunks.size()), loop_(data.loop)
    {
    }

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
        presetCompleted(leadIn_, replyPort_.get());
        for (AudioRequest& request : audioRequest_)
            presetCompleted(request, replyPort_.get());

        data_.host->pushSetPlaying(1);
        if (animation_.flags & ANIMF_AUDIO) {
            openAudioDevice();
            data_.host->reportSoundOutput(audioOpen());
        }
        mainLoop();
        teardown();
    }

private:
    void openAudioDevice()
    {
        // The ring's requests and the lead-in before them.
        audio_ = data_.host->openAudio(animation_.sampleRate, ringSize_ + 1);
        if (!audio_)
            return;
        audio_->setGain(data_.gain);
        leadIn_.device = audio_.get();
        leadIn_.command = CMD_WRITE;
        leadIn_.frequency = animation_.sampleRate;
        leadIn_.type = AHIST_M8S;
        for (AudioRequest& request : audioRequest_) {
            request.device = audio_.get();
            request.command = CMD_WRITE;
        }
    }

    [[nodiscard]] bool audioOpen() const { return audio_ != nullptr; }
    [[nodiscard]] std::size_t slotAfter(std::size_t slot, std::size_t steps = 1) const
    {
        return (slot + steps) % ringSize_;
    }
    [[nodiscard]] std::size_t fillSlot() const { return slotAfter(base_, filled_); }

    // The picture on screen is never overwritten before a newer one is
    // published: the fill waits at it until output starts and the lead-in
    // has put base_ on screen.
    [[nodiscard]] bool fillAtShown() const { return published_ && fillSlot() == shownSlot(); }
    [[nodiscard]] bool mayRefill() const { return nextRead_ && filled_ < ringSize_ && !fillAtShown(); }
    // Output starts once the ring is full, or the fill has reached the
    // picture on screen or the end of a pass without loop.
    [[nodiscard]] bool readyToStart() const
    {
        return !running_ && filled_ > 0 && (filled_ == ringSize_ || !nextRead_ || fillAtShown());
    }

    // With a reply taken, more may wait at the port without a signal.
    [[nodiscard]] bool workWaiting() const
    {
        switch (state_) {
        case PlayState::PLAYING:
            return (running_ && repliesMayWait_) || mayRefill() || readyToStart();
        case PlayState::PAUSED:
            return pendingShow_.has_value();
        case PlayState::ENDED:
            break;
        }
        return false;
    }

    // Between any two reads the player looks at its signals: a stop or a
    // command waits for one chunk's decoding at most.
    void mainLoop()
    {
        const std::uint32_t mask = replyPort_->signalMask() | SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F;
        for (;;) {
            const std::uint32_t got = workWaiting() ? task_.clearSignals(mask) : task_.wait(mask);
            if (got & SIGBREAKF_CTRL_C)
                return;
            if (got & SIGBREAKF_CTRL_F)
                takeCommands();
            // Paused, completions wait at the port and nothing is read but a
            // chunk to show.
            if (state_ == PlayState::PAUSED && pendingShow_)
                showPending();
            if (state_ != PlayState::PLAYING)
                continue;
            if (running_) {
                Message* reply = replyPort_->getMsg();
                repliesMayWait_ = reply != nullptr;
                if (reply == &leadIn_) {
                    showBase();
                    continue;
                }
                if (reply) {
                    completeFrame();
                    continue;
                }
            }
            if (readyToStart())
                startOutput();
            else if (mayRefill())
                refillNext();
        }
    }

    void takeCommands()
    {
        PlayerCommand command;
        while (data_.commands.take(command)) {
            const CommandOutcome outcome =
                carryOutCommand(PlayerView { state_, currentChunk_, loop_, timeline_ }, command);
            // Aborts complete at once, paused or not: the queue is gone
            // before the output goes on.
            if (outcome.startAt) {
                if (outcome.state == PlayState::PLAYING)
                    playFrom(*outcome.startAt);
                else
                    showWhilePaused(*outcome.startAt);
            }
            setState(outcome.state);
            // A chunk chosen while paused plays from its first sample.
            if (state_ == PlayState::PLAYING && pendingShow_)
                playFrom(*pendingShow_);
            if (outcome.loop != loop_)
                setLoop(outcome.loop);
            if (outcome.gain && audioOpen())
                audio_->setGain(*outcome.gain);
            if (outcome.report != CommandOutcome::NO_REPORT)
                data_.host->pushSetPlaying(outcome.report);
        }
    }

    // Paused, the device that paces holds what it has where it is, so that
    // picture and sound go on together on the next sample. Nothing is
    // queued after the end of a pass.
    void setState(PlayState state)
    {
        state_ = state;
        const bool paused = state == PlayState::PAUSED;
        if (paused == devicePaused_)
            return;
        devicePaused_ = paused;
        Device& pacing = audioOpen() ? *audio_ : *timer_;
        if (paused)
            pacing.pause();
        else
            pacing.resume();
    }

    void publish(std::size_t slot)
    {
        currentChunk_ = slotChunk_[slot];
        const std::size_t chunk = std::min<std::size_t>(currentChunk_, INT32_MAX);
        data_.shownChunk.store(static_cast<std::int32_t>(chunk), std::memory_order_relaxed);
        data_.shownIndex.store(static_cast<std::int32_t>(slot), std::memory_order_release);
        published_ = true;
        data_.host->requestRedraw();
    }

    // After a paused seek base_ is on screen already.
    void showBase()
    {
        if (!published_ || shownSlot() != base_)
            publish(base_);
    }

    [[nodiscard]] std::size_t shownSlot() const
    {
        return static_cast<std::size_t>(data_.shownIndex.load(std::memory_order_relaxed));
    }

    // What follows a chunk in play order; none after the last without loop.
    [[nodiscard]] std::optional<std::size_t> following(std::size_t chunk) const
    {
        if (chunk + 1 < chunkCount_)
            return chunk + 1;
        return loop_ ? std::optional<std::size_t> { 0 } : std::nullopt;
    }

    // A failed read leaves the buffer a valid frame and play goes on from
    // the first chunk.
    void readInto(std::size_t slot, std::size_t chunk)
    {
        ReadResult result;
        {
            std::lock_guard lock(data_.bufferLocks[slot]);
            result = data_.host->readChunk(animation_, chunk, *data_.buffers[slot]);
        }
        slotChunk_[slot] = chunk;
        nextRead_ = result == READ_OK ? following(chunk) : std::optional<std::size_t> { 0 };
    }

    void refillNext()
    {
        const std::size_t slot = fillSlot();
        readInto(slot, *nextRead_);
        ++filled_;
        if (running_ && audioOpen())
            queueSound(slot);
    }

    // With sound, the first buffer goes on screen when its first sample is
    // heard: the lead-in, a request of no samples queued before it,
    // completes just then.
    void startOutput()
    {
        running_ = true;
        if (audioOpen()) {
            leadIn_.length = 0;
            leadIn_.data = nullptr;
            leadIn_.link = nullptr;
            sendIO(leadIn_);
            lastQueued_ = &leadIn_;
            for (std::size_t k = 0; k < filled_; ++k)
                queueSound(slotAfter(base_, k));
        } else {
            showBase();
            startFrameTimer(*data_.buffers[base_]);
        }
    }

    // The completion that ends the frame of base_.
    void completeFrame()
    {
        base_ = slotAfter(base_);
        --filled_;
        if (filled_ == 0) {
            running_ = false;
            lastQueued_ = nullptr;
            // Either the pass has been heard to its end, or decoding fell
            // behind the output: then what is on screen stays until the ring
            // is full again.
            if (!nextRead_)
                endPass();
            return;
        }
        publish(base_);
        // The timer goes out before the refill, so decoding falls within it.
        if (!audioOpen())
            startFrameTimer(*data_.buffers[base_]);
    }

    void endPass()
    {
        setState(PlayState::ENDED);
        data_.host->pushSetPlaying(0);
        data_.host->endOfPass();
    }

    // Links the buffer's sound, or its frame time of silence, behind
    // everything queued before it.
    void queueSound(std::size_t slot)
    {
        const FrameBuffer& buffer = *data_.buffers[slot];
        AudioRequest& request = audioRequest_[slot];
        request.frequency = animation_.sampleRate;
        if (buffer.audioChannels != 0) {
            request.type = buffer.audioChannels == 1 ? AHIST_M8S : AHIST_S8S;
            request.data = buffer.audioData;
            request.length = static_cast<std::uint32_t>(buffer.audioLength * buffer.audioChannels);
        } else {
            request.type = AHIST_M8S;
            request.data = nullptr;
            request.length = static_cast<std::uint32_t>(
                silenceFrames_.take(std::uint64_t { animation_.silentChunkMicros } * animation_.sampleRate, 1'000'000));
        }
        request.link = lastQueued_;
        sendIO(request);
        lastQueued_ = &request;
    }

    // Without the audio device a chunk lasts what its sound would, and a
    // silent one its frame time: a pass takes the running time shown.
    void startFrameTimer(const FrameBuffer& buffer)
    {
        const std::uint64_t micros = buffer.audioChannels != 0 && animation_.sampleRate != 0
            ? timerMicros_.take(std::uint64_t { static_cast<std::uint32_t>(buffer.audioLength) } * 1'000'000,
                                animation_.sampleRate)
            : animation_.silentChunkMicros;
        timerRequest_.command = TR_ADDREQUEST;
        timerRequest_.seconds = static_cast<std::uint32_t>(micros / 1'000'000);
        timerRequest_.micros = static_cast<std::uint32_t>(micros % 1'000'000);
        sendIO(timerRequest_);
    }

    // Every request is aborted before any is waited for, so that none
    // queued behind starts to play in between.
    void abortEverything()
    {
        abortIO(leadIn_);
        for (std::size_t i = 0; i < ringSize_; ++i)
            abortIO(audioRequest_[i]);
        abortIO(timerRequest_);
        waitIO(leadIn_);
        for (std::size_t i = 0; i < ringSize_; ++i)
            waitIO(audioRequest_[i]);
        waitIO(timerRequest_);
        repliesMayWait_ = false;
    }

    // Nothing of the ring is left, nor any time carried from it.
    void dropEverything()
    {
        abortEverything();
        filled_ = 0;
        running_ = false;
        lastQueued_ = nullptr;
        silenceFrames_.reset();
        timerMicros_.reset();
    }

    // The queue is dropped and refilled from chunk; the picture on screen
    // stays until chunk replaces it.
    void playFrom(std::size_t chunk)
    {
        dropEverything();
        base_ = published_ ? slotAfter(shownSlot()) : 0;
        nextRead_ = chunk;
        pendingShow_.reset();
        currentChunk_ = chunk;
    }

    // The queue is dropped; the main loop reads chunk and shows it, and
    // output starts from it once playing goes on.
    void showWhilePaused(std::size_t chunk)
    {
        dropEverything();
        nextRead_ = chunk;
        pendingShow_ = chunk;
        currentChunk_ = chunk;
    }

    void showPending()
    {
        const std::size_t slot = published_ ? slotAfter(shownSlot()) : 0;
        readInto(slot, *pendingShow_);
        pendingShow_.reset();
        base_ = slot;
        filled_ = 1;
        publish(slot);
    }

    // Without loop, whatever the ring holds after the last chunk is dropped,
    // so that nothing of the next pass is heard.
    void setLoop(bool loop)
    {
        loop_ = loop;
        if (loop) {
            if (!nextRead_ && state_ != PlayState::ENDED)
                nextRead_ = 0;
            return;
        }
        for (std::size_t k = 0; k < filled_; ++k) {
            if (slotChunk_[slotAfter(base_, k)] + 1 == chunkCount_) {
                keepOnly(k + 1);
                nextRead_.reset();
                return;
            }
        }
    }

    // Drops the buffers of the ring after the first count.
    void keepOnly(std::size_t count)
    {
        if (running_ && audioOpen()) {
            for (std::size_t k = count; k < filled_; ++k)
                abortIO(audioRequest_[slotAfter(base_, k)]);
            for (std::size_t k = count; k < filled_; ++k)
                waitIO(audioRequest_[slotAfter(base_, k)]);
            lastQueued_ = &audioRequest_[slotAfter(base_, count - 1)];
            // The waits took the port's signal from any reply before them.
            repliesMayWait_ = true;
        }
        filled_ = count;
    }

    void teardown()
    {
        abortEverything();
        audio_.reset();
        timer_.reset();
        replyPort_.reset();
    }

    VideoAreaData& data_;
    Task& task_;
    Animation& animation_;
    const ChunkTimeline& timeline_;
    const std::size_t ringSize_;
    const std::size_t chunkCount_;
    std::unique_ptr<MsgPort> replyPort_;
    std::unique_ptr<Device> timer_;
    std::unique_ptr<Device> audio_;
    TimeRequest timerRequest_;
    AudioRequest leadIn_;
    std::array<AudioRequest, PLAYER_MAX_BUFFERS> audioRequest_;
    std::array<std::size_t, PLAYER_MAX_BUFFERS> slotChunk_ {};
    AudioRequest* lastQueued_ = nullptr;
    Apportion silenceFrames_;
    Apportion timerMicros_;
    std::size_t base_ = 0;
    std::size_t filled_ = 0;
    std::optional<std::size_t> nextRead_ = 0; // none: the pass ends after what the ring holds
    std::optional<std::size_t> pendingShow_;  // paused: to be read and shown
    std::size_t currentChunk_ = 0;
    PlayState state_ = PlayState::PLAYING;
    bool loop_;
    bool running_ = false;
    bool published_ = false;
    bool devicePaused_ = false;
    bool repliesMayWait_ = false;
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
    std::lock_guard forbid(data.runningTaskLock);
    data.runningTask = nullptr;
    data.donePort->putMsg(&data.doneMessage);
}

bool startPlayer(VideoAreaData& data)
{
    if (!data.animation || data.buffers.size() < PLAYER_MIN_BUFFERS || data.buffers.size() > PLAYER_MAX_BUFFERS
        || data.timeline.chunkCount() != data.animation->chunks.size())
        return false;
    if (!data.donePort) {
        data.donePort = MsgPort::create(data.guiTask);
        if (!data.donePort)
            return false;
    }
    data.commands.clear();
    data.playerTask.clearSignals(~std::uint32_t { 0 });
    // The lock keeps the new thread from ending before runningTask names it.
    std::lock_guard forbid(data.runningTaskLock);
    try {
        data.thread = std::thread([&data] { playerProcess(data); });
    } catch (const std::system_error&) {
        data.runningTask = nullptr;
        return false;
    }
    data.runningTask = &data.playerTask;
    return true;
}

void stopPlayer(VideoAreaData& data)
{
    if (data.donePort) {
        {
            std::lock_guard forbid(data.runningTaskLock);
            if (data.runningTask)
                data.runningTask->signal(SIGBREAKF_CTRL_C);
        }
        if (data.thread.joinable())
            data.donePort->waitPort();
        data.donePort->getMsg();
        if (data.thread.joinable())
            data.thread.join();
    }
    data.buffers.clear();
    data.timeline = ChunkTimeline {};
    closeAnimation(std::move(data.animation));
}

void sendPlayerCommand(VideoAreaData& data, const PlayerCommand& command)
{
    std::lock_guard forbid(data.runningTaskLock);
    if (!data.runningTask)
        return;
    data.commands.push(command);
    data.runningTask->signal(SIGBREAKF_CTRL_F);
}

FrameLease leaseShownFrame(VideoAreaData& data)
{
    if (!data.animation || data.buffers.empty())
        return {};
    // A buffer under refill was published over a moment ago: the second look
    // finds the new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::size_t index =
            static_cast<std::size_t>(data.shownIndex.load(std::memory_order_acquire)) % data.buffers.size();
        std::unique_lock lock(data.bufferLocks[index], std::try_to_lock);
        if (lock.owns_lock())
            return FrameLease(data.buffers[index], std::move(lock));
    }
    return {};
}

} // namespace zoetra
