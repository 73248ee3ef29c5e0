#include "platform/audio/audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <pthread.h>

#include "platform/audio/completion_schedule.h"

namespace zoetra {

namespace {

// A buffer lasts about as long as 128 frames at 11025 Hz, 11.6 ms, whatever
// the rate: a pause silences the output within one buffer, and a frame goes
// on screen within one of its sound. Gapless output does not depend on it:
// a player keeps far more than a buffer queued.
constexpr std::uint32_t AUDIO_BUFFER_FRAMES = 128;
constexpr std::uint32_t AUDIO_BUFFER_RATE = 11025;
// 16 ms at 1000 Hz, the lowest rate a file may have.
constexpr std::uint32_t AUDIO_BUFFER_MIN_FRAMES = 16;
// SDL counts a buffer's frames in 16 bits.
constexpr std::uint32_t AUDIO_BUFFER_MAX_FRAMES = 32768;

// One SDL audio subsystem for every device of the process.
std::mutex sdlMutex;
int sdlUsers = 0;

bool acquireSdlAudio(std::string* why)
{
    std::lock_guard lock(sdlMutex);
    if (sdlUsers == 0) {
        // SDL's own handlers would swallow SIGINT and SIGTERM meant for the program.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (why)
                *why = SDL_GetError();
            SDL_TLSCleanup();
            return false;
        }
    }
    ++sdlUsers;
    return true;
}

void releaseSdlAudio()
{
    std::lock_guard lock(sdlMutex);
    if (--sdlUsers == 0)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // SDL frees the error text it keeps for each calling thread only for
    // threads it made: every player thread's would stay behind when it ends.
    SDL_TLSCleanup();
}

std::int64_t framesToNs(std::uint64_t frames, std::uint32_t rate)
{
    return static_cast<std::int64_t>(frames * 1'000'000'000ull / rate);
}

// A power of two, as SDL wants, doubled while the doubled buffer lasts at
// most one and a half times the 11.6 ms: 8.7 to 17.4 ms from 1000 Hz up.
std::uint32_t bufferFramesFor(std::uint32_t rate)
{
    std::uint64_t frames = AUDIO_BUFFER_MIN_FRAMES;
    while (frames < AUDIO_BUFFER_MAX_FRAMES) {
        const std::uint64_t doubled = 2 * frames;
        // doubled / rate <= 1.5 * AUDIO_BUFFER_FRAMES / AUDIO_BUFFER_RATE, in integers
        if (2 * doubled * AUDIO_BUFFER_RATE > std::uint64_t { 3 } * AUDIO_BUFFER_FRAMES * rate)
            break;
        frames = doubled;
    }
    return static_cast<std::uint32_t>(frames);
}

// Integer division truncates toward zero, as the gain promises.
void scaleSamples(std::int8_t* samples, std::size_t count, std::int32_t gain)
{
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int8_t>(std::int32_t { samples[i] } * gain / DEVICE_FULL_GAIN);
}

} // namespace

std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(AudioDevice::Clock::now().time_since_epoch()).count();
}

std::unique_ptr<AudioDevice> AudioDevice::open(std::uint32_t sampleRate, std::size_t maxRequests, std::string* why)
{
    const auto fail = [why](const char* reason) -> std::unique_ptr<AudioDevice> {
        if (why)
            *why = reason;
        return nullptr;
    };
    if (sampleRate == 0)
        return fail("no sample rate");
    if (maxRequests == 0 || maxRequests > MAX_REQUESTS)
        return fail("queue depth out of range");
    std::unique_ptr<AudioDevice> device(new (std::nothrow) AudioDevice);
    if (!device || !device->queued_.reserve(maxRequests) || !device->finished_.reserve(maxRequests))
        return fail("out of memory");
    device->maxRequests_ = maxRequests;
    const std::uint32_t frames = bufferFramesFor(sampleRate);
    try {
        device->line_.resize(maxRequests);
        device->clockBuffer_.resize(std::size_t { AUDIO_BUFFER_MAX_FRAMES } * 2);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
    if (!acquireSdlAudio(why))
        return nullptr;
    SDL_AudioSpec want {};
    want.freq = static_cast<int>(sampleRate);
    want.format = AUDIO_S8;
    want.channels = 2;
    want.samples = static_cast<std::uint16_t>(frames);
    want.callback = &AudioDevice::sdlCallback;
    want.userdata = device.get();
    SDL_AudioSpec have {};
    // No changes allowed: SDL converts to whatever the output needs.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        if (why)
            *why = SDL_GetError();
        releaseSdlAudio();
        return nullptr;
    }
    device->deviceId_ = id;
    device->sampleRate_ = sampleRate;
    device->bufferFrames_ = have.samples && have.samples <= AUDIO_BUFFER_MAX_FRAMES ? have.samples : frames;
    try {
        device->completionThread_ = std::thread(&AudioDevice::runCompletions, device.get());
        // Named here, before anyone can look: it would inherit the name of
        // the thread that opens the device.
        pthread_setname_np(device->completionThread_.native_handle(), "Zoetra audio");
    } catch (const std::exception&) {
        SDL_CloseAudioDevice(id);
        releaseSdlAudio();
        device->deviceId_ = 0;
        return fail("cannot start the audio completion thread");
    }
    device->lastCallbackNs_.store(steadyNowNs());
    SDL_PauseAudioDevice(id, 0);
    return device;
}

AudioDevice::~AudioDevice()
{
    {
        const std::lock_guard status(statusMutex_);
        if (deviceId_) {
            SDL_CloseAudioDevice(deviceId_); // the callback has returned for good after this
            deviceId_ = 0;
            releaseSdlAudio();
        }
    }
    closing_.store(true, std::memory_order_release);
    wake_.wake();
    if (completionThread_.joinable())
        completionThread_.join();
}

void AudioDevice::beginIO(IoRequest& request)
{
    auto& audio = static_cast<AudioRequest&>(request);
    audio.abortRequested.store(false, std::memory_order_relaxed);
    audio.heardStartNs.store(0, std::memory_order_relaxed);
    if (request.command != CMD_WRITE) {
        replyMsg(&request);
        return;
    }
    // Every outstanding request fits both rings, so none is ever dropped.
    const int before = outstanding_.fetch_add(1, std::memory_order_relaxed);
    if (before >= static_cast<int>(maxRequests_)) {
        outstanding_.fetch_sub(1, std::memory_order_relaxed);
        request.error.store(IOERR_ABORTED);
        replyMsg(&request);
        return;
    }
    queued_.push(&audio);
    // The watch for a lost output starts with the first request out.
    if (before == 0)
        wake_.wake();
}

void AudioDevice::abortIO(IoRequest& request)
{
    auto& audio = static_cast<AudioRequest&>(request);
    audio.abortRequested.store(true, std::memory_order_release);
    {
        // The callback only tries this lock: while it is held here, the
        // output plays one buffer of silence.
        std::lock_guard render(renderMutex_);
        takeSent();
        for (std::size_t i = 0; i < lineLength_; ++i) {
            if (line_[i] == &audio) {
                removeFromLine(i);
                finish(&audio, steadyNowNs());
                break;
            }
        }
    }
    // One that has finished and waits to be heard is replied to at once.
    wake_.wake();
}

void AudioDevice::pause()
{
    paused_.store(true, std::memory_order_release);
    wake_.wake();
}

void AudioDevice::resume()
{
    resumedNs_.store(steadyNowNs(), std::memory_order_release);
    paused_.store(false, std::memory_order_release);
    wake_.wake();
}

void AudioDevice::setGain(std::int32_t gain)
{
    gain_.store(std::clamp(gain, 0, DEVICE_FULL_GAIN), std::memory_order_relaxed);
}

void AudioDevice::reportOutputLost()
{
    outputLost_.store(true, std::memory_order_release);
    wake_.wake();
}

void AudioDevice::sdlCallback(void* self, std::uint8_t* stream, int bytes)
{
    auto* device = static_cast<AudioDevice*>(self);
    const std::int64_t now = steadyNowNs();
    auto* out = reinterpret_cast<std::int8_t*>(stream);
    const std::uint32_t frames = static_cast<std::uint32_t>(bytes) / 2;
    if (!device->renderMutex_.try_lock()) {
        std::memset(stream, 0, static_cast<std::size_t>(bytes));
        return;
    }
    // Looked at under the lock: once the silent clock has taken over, no
    // callback renders beside it.
    if (device->outputLost_.load(std::memory_order_acquire) || device->clockMode_.load(std::memory_order_acquire)) {
        device->renderMutex_.unlock();
        std::memset(stream, 0, static_cast<std::size_t>(bytes));
        return;
    }
    // A paused output still calls back: it is silent, not gone.
    device->lastCallbackNs_.store(now, std::memory_order_release);
    if (device->paused_.load(std::memory_order_acquire)) {
        device->renderMutex_.unlock();
        std::memset(stream, 0, static_cast<std::size_t>(bytes));
        return;
    }
    // What this callback writes is heard after what already waits in SDL's buffer.
    device->render(out, frames, now + framesToNs(device->bufferFrames_, device->sampleRate_));
    device->renderMutex_.unlock();
}

void AudioDevice::finish(AudioRequest* request, std::int64_t heardNs)
{
    finished_.push(Finished { request, heardNs });
}

void AudioDevice::takeSent()
{
    AudioRequest* sent = nullptr;
    while (lineLength_ < line_.size() && queued_.pop(sent))
        line_[lineLength_++] = sent;
}

void AudioDevice::removeFromLine(std::size_t at)
{
    std::copy(line_.begin() + static_cast<std::ptrdiff_t>(at + 1),
              line_.begin() + static_cast<std::ptrdiff_t>(lineLength_), line_.begin() + static_cast<std::ptrdiff_t>(at));
    --lineLength_;
    if (at == 0)
        currentOffset_ = 0; // what plays next starts from its beginning
}

void AudioDevice::render(std::int8_t* out, std::uint32_t frames, std::int64_t startNs)
{
    bool finishedAny = false;
    const std::int32_t gain = gain_.load(std::memory_order_relaxed);
    takeSent();
    std::uint32_t at = 0;
    while (at < frames) {
        if (lineLength_ == 0) {
            takeSent();
            if (lineLength_ == 0)
                break;
        }
        AudioRequest& request = *line_[0];
        if (currentOffset_ == 0)
            request.heardStartNs.store(startNs + framesToNs(at, sampleRate_), std::memory_order_relaxed);
        const bool stereo = request.type == AHIST_S8S;
        const std::uint32_t frameBytes = stereo ? 2 : 1;
        const std::uint32_t left = (request.length - currentOffset_) / frameBytes;
        const std::uint32_t take = std::min(left, frames - at);
        std::int8_t* target = out + std::size_t { at } * 2;
        if (!request.data) {
            std::memset(target, 0, std::size_t { take } * 2);
        } else if (stereo) {
            std::memcpy(target, request.data + currentOffset_, std::size_t { take } * 2);
        } else {
            const std::int8_t* source = request.data + currentOffset_;
            for (std::uint32_t i = 0; i < take; ++i)
                target[2 * i] = target[2 * i + 1] = source[i];
        }
        if (request.data && gain != DEVICE_FULL_GAIN)
            scaleSamples(target, std::size_t { take } * 2, gain);
        at += take;
        currentOffset_ += take * frameBytes;
        if (take == left) {
            removeFromLine(0);
            finish(&request, startNs + framesToNs(at, sampleRate_));
            finishedAny = true;
        }
    }
    if (at < frames)
        std::memset(out + std::size_t { at } * 2, 0, std::size_t { frames - at } * 2);
    if (finishedAny)
        wake_.wake();
}

bool AudioDevice::outputStopped()
{
    const std::lock_guard status(statusMutex_);
    return deviceId_ != 0 && SDL_GetAudioDeviceStatus(deviceId_) == SDL_AUDIO_STOPPED;
}

void AudioDevice::runCompletions()
{
    const std::int64_t bufferNs = framesToNs(bufferFrames_, sampleRate_);
    std::int64_t nextTickNs = 0;
    Finished waiting;
    bool haveWaiting = false;
    while (!closing_.load(std::memory_order_acquire)) {
        if (!haveWaiting)
            haveWaiting = finished_.pop(waiting);
        CompletionView view;
        view.nowNs = steadyNowNs();
        view.bufferNs = bufferNs;
        view.finished = haveWaiting;
        view.finishedHeardNs = waiting.heardNs;
        view.finishedAborted = haveWaiting && waiting.request->abortRequested.load(std::memory_order_acquire);
        view.outstanding = outstanding_.load(std::memory_order_relaxed) > 0;
        view.paused = paused_.load(std::memory_order_acquire);
        view.lastCallbackNs = lastCallbackNs_.load(std::memory_order_acquire);
        if (!outputLost_.load(std::memory_order_acquire) && outputStopped())
            reportOutputLost();
        view.lossReported = outputLost_.load(std::memory_order_acquire);
        view.onSilentClock = clockMode_.load(std::memory_order_relaxed);
        view.nextTickNs = nextTickNs;
        view.resumedNs = resumedNs_.load(std::memory_order_acquire);
        const CompletionStep step = nextCompletionStep(view);
        switch (step.action) {
        case CompletionAction::TICK: {
            std::lock_guard render(renderMutex_);
            this->render(clockBuffer_.data(), bufferFrames_, step.atNs + bufferNs);
            nextTickNs = step.atNs + bufferNs;
            break;
        }
        case CompletionAction::REPLY:
            outstanding_.fetch_sub(1, std::memory_order_relaxed);
            replyMsg(waiting.request);
            haveWaiting = false;
            break;
        case CompletionAction::TAKE_OVER: {
            std::lock_guard render(renderMutex_);
            clockMode_.store(true, std::memory_order_release);
            nextTickNs = step.atNs;
            break;
        }
        case CompletionAction::SLEEP:
            wake_.waitUntil(step.atNs);
            break;
        }
    }
    if (haveWaiting)
        replyMsg(waiting.request);
    replyToEverything();
}

// Whatever is still under way completes now, so no sender waits forever.
void AudioDevice::replyToEverything()
{
    std::lock_guard render(renderMutex_);
    Finished finished;
    while (finished_.pop(finished))
        replyMsg(finished.request);
    takeSent();
    for (std::size_t i = 0; i < lineLength_; ++i)
        replyMsg(line_[i]);
    lineLength_ = 0;
    AudioRequest* queued = nullptr;
    while (queued_.pop(queued))
        replyMsg(queued);
}

} // namespace zoetra
