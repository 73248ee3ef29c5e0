#include "platform/audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <pthread.h>

namespace zoetra {

namespace {

// A buffer lasts about as long as 128 frames at 11025 Hz, 11.6 ms, whatever
// the rate: a completion comes when the last sample is heard, one buffer after
// it was handed to SDL, and a player keeps two chunks of 40 ms or more out, so
// a longer buffer would leave gaps; a much shorter one only costs callbacks.
constexpr std::uint32_t AUDIO_BUFFER_FRAMES = 128;
constexpr std::uint32_t AUDIO_BUFFER_RATE = 11025;
// 16 ms at 1000 Hz, the lowest rate a file may have.
constexpr std::uint32_t AUDIO_BUFFER_MIN_FRAMES = 16;
// SDL counts a buffer's frames in 16 bits.
constexpr std::uint32_t AUDIO_BUFFER_MAX_FRAMES = 32768;

// What a sender needs between a completion and sending the request after the
// next: waking up and decoding a frame.
constexpr std::int64_t SEND_RESERVE_NS = 8'000'000;

// How long the output may stay silent while requests wait before the device
// takes it as gone.
constexpr std::int64_t OUTPUT_LOST_AFTER_NS = 250'000'000;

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

} // namespace

std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(AudioDevice::Clock::now().time_since_epoch()).count();
}

std::unique_ptr<AudioDevice> AudioDevice::open(std::uint32_t sampleRate, std::string* why)
{
    if (sampleRate == 0) {
        if (why)
            *why = "no sample rate";
        return nullptr;
    }
    std::unique_ptr<AudioDevice> device(new (std::nothrow) AudioDevice);
    if (!device) {
        if (why)
            *why = "out of memory";
        return nullptr;
    }
    if (!acquireSdlAudio(why))
        return nullptr;
    SDL_AudioSpec want {};
    want.freq = static_cast<int>(sampleRate);
    want.format = AUDIO_S8;
    want.channels = 2;
    const std::uint32_t frames = bufferFramesFor(sampleRate);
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
    device->bufferFrames_ = have.samples ? have.samples : frames;
    try {
        device->clockBuffer_.resize(std::size_t { device->bufferFrames_ } * 2);
        device->completionThread_ = std::thread(&AudioDevice::runCompletions, device.get());
        // Named here, before anyone can look: it would inherit the name of
        // the thread that opens the device.
        pthread_setname_np(device->completionThread_.native_handle(), "Zoetra audio");
    } catch (const std::exception&) {
        SDL_CloseAudioDevice(id);
        releaseSdlAudio();
        device->deviceId_ = 0;
        if (why)
            *why = "cannot start the audio completion thread";
        return nullptr;
    }
    device->lastCallbackNs_.store(steadyNowNs());
    SDL_PauseAudioDevice(id, 0);
    return device;
}

AudioDevice::~AudioDevice()
{
    if (deviceId_) {
        SDL_CloseAudioDevice(deviceId_); // the callback has returned for good after this
        releaseSdlAudio();
    }
    {
        std::lock_guard lock(completionMutex_);
        closing_ = true;
    }
    completionWake_.notify_all();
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
    if (outstanding_.fetch_add(1, std::memory_order_relaxed) >= static_cast<int>(MAX_QUEUED)) {
        outstanding_.fetch_sub(1, std::memory_order_relaxed);
        request.error.store(IOERR_ABORTED);
        replyMsg(&request);
        return;
    }
    queued_.push(&audio);
}

void AudioDevice::abortIO(IoRequest& request)
{
    // The renderer ends it at its next look, playing or still waiting its
    // turn, and the completion comes at once.
    static_cast<AudioRequest&>(request).abortRequested.store(true, std::memory_order_release);
    completionWake_.notify_all();
}

void AudioDevice::simulateDeviceLoss()
{
    outputLost_.store(true, std::memory_order_release);
    completionWake_.notify_all();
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
    device->lastCallbackNs_.store(now, std::memory_order_release);
    // What this callback writes is heard after what already waits in SDL's buffer.
    device->render(out, frames, now + framesToNs(device->bufferFrames_, device->sampleRate_));
    device->renderMutex_.unlock();
}

void AudioDevice::finish(AudioRequest* request, std::int64_t heardNs)
{
    finished_.push(Finished { request, heardNs });
}

// A sender keeps two requests out and sends the next when the older one
// completes. The callback renders whole buffers, so the end of the request
// behind may be rendered up to two buffers before it is heard: when that one
// is short, a completion only when heard would come too late for the request
// after it, and the output would fall silent between them. The completion
// then comes early by what is missing, but never before its last sample was
// rendered.
std::int64_t AudioDevice::completionDue(std::int64_t heardNs, std::int64_t renderedNs)
{
    // The request behind, if sent, now heads the line, not yet begun.
    takeSent();
    if (lineLength_ == 0)
        return heardNs;
    const AudioRequest& next = *line_[0];
    const std::uint32_t frameBytes = next.type == AHIST_S8S ? 2 : 1;
    const std::int64_t nextNs = framesToNs(next.length / frameBytes, sampleRate_);
    const std::int64_t missingNs = 2 * framesToNs(bufferFrames_, sampleRate_) + SEND_RESERVE_NS - nextNs;
    return missingNs <= 0 ? heardNs : std::max(heardNs - missingNs, renderedNs);
}

void AudioDevice::takeSent()
{
    AudioRequest* sent = nullptr;
    while (lineLength_ < line_.size() && queued_.pop(sent))
        line_[lineLength_++] = sent;
}

void AudioDevice::dropFront()
{
    std::copy(line_.begin() + 1, line_.begin() + static_cast<std::ptrdiff_t>(lineLength_), line_.begin());
    --lineLength_;
    currentOffset_ = 0;
}

void AudioDevice::render(std::int8_t* out, std::uint32_t frames, std::int64_t startNs)
{
    bool finishedAny = false;
    takeSent();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lineLength_; ++i) {
        AudioRequest* request = line_[i];
        if (!request->abortRequested.load(std::memory_order_acquire)) {
            line_[kept++] = request;
            continue;
        }
        finish(request, startNs);
        finishedAny = true;
        if (i == 0)
            currentOffset_ = 0; // what plays next starts from its beginning
    }
    lineLength_ = kept;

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
        const std::int8_t* source = request.data + currentOffset_;
        std::int8_t* target = out + std::size_t { at } * 2;
        if (stereo) {
            std::memcpy(target, source, std::size_t { take } * 2);
        } else {
            for (std::uint32_t i = 0; i < take; ++i)
                target[2 * i] = target[2 * i + 1] = source[i];
        }
        at += take;
        currentOffset_ += take * frameBytes;
        if (take == left) {
            dropFront();
            const std::int64_t renderedNs = startNs - framesToNs(bufferFrames_, sampleRate_);
            finish(&request, completionDue(startNs + framesToNs(at, sampleRate_), renderedNs));
            finishedAny = true;
        }
    }
    if (at < frames)
        std::memset(out + std::size_t { at } * 2, 0, std::size_t { frames - at } * 2);
    if (finishedAny)
        completionWake_.notify_all();
}

void AudioDevice::runCompletions()
{
    const std::int64_t bufferNs = framesToNs(bufferFrames_, sampleRate_);
    std::int64_t nextTickNs = 0;
    Finished waiting;
    std::unique_lock lock(completionMutex_);
    while (!closing_) {
        const std::int64_t now = steadyNowNs();
        if (clockMode_.load(std::memory_order_relaxed) && now >= nextTickNs) {
            std::lock_guard render(renderMutex_);
            this->render(clockBuffer_.data(), bufferFrames_, nextTickNs + bufferNs);
            nextTickNs += bufferNs;
            continue;
        }
        if (!waiting.request)
            finished_.pop(waiting);
        if (waiting.request
            && (now >= waiting.heardNs || waiting.request->abortRequested.load(std::memory_order_acquire))) {
            outstanding_.fetch_sub(1, std::memory_order_relaxed);
            replyMsg(waiting.request);
            waiting = Finished {};
            continue;
        }
        const bool reportedLost = outputLost_.load(std::memory_order_acquire);
        if (!clockMode_.load(std::memory_order_relaxed)
            && (reportedLost
                || (outstanding_.load(std::memory_order_relaxed) > 0
                    && now - lastCallbackNs_.load(std::memory_order_acquire)
                        > std::max(OUTPUT_LOST_AFTER_NS, 4 * bufferNs)))) {
            // The output is gone: go on at the same pace into silence. A loss
            // that was reported goes on from where the last callback's audio
            // ends; one found by its silence, from now.
            std::lock_guard render(renderMutex_);
            clockMode_.store(true, std::memory_order_release);
            nextTickNs = reportedLost ? std::max(now, lastCallbackNs_.load(std::memory_order_acquire) + bufferNs) : now;
            continue;
        }
        std::int64_t wakeNs = now + 5'000'000;
        if (waiting.request)
            wakeNs = std::min(wakeNs, waiting.heardNs);
        if (clockMode_.load(std::memory_order_relaxed))
            wakeNs = std::min(wakeNs, nextTickNs);
        completionWake_.wait_until(lock, Clock::time_point(std::chrono::nanoseconds(wakeNs)));
    }
    // Whatever is still under way completes now, so no sender waits forever.
    lock.unlock();
    std::lock_guard render(renderMutex_);
    if (waiting.request)
        replyMsg(waiting.request);
    while (finished_.pop(waiting))
        replyMsg(waiting.request);
    takeSent();
    for (std::size_t i = 0; i < lineLength_; ++i)
        replyMsg(line_[i]);
    AudioRequest* queued = nullptr;
    while (queued_.pop(queued))
        replyMsg(queued);
}

} // namespace zoetra
