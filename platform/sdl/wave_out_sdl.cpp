// Wave-out device over SDL2 audio. SDL pulls sound through a callback; the
// callback copies from the looping buffer at the play position and advances
// the byte count by exactly what it copied, so the count is the number of
// bytes handed to SDL (and, with SDL's disk driver, written to its file).
//
// SDL plays silence while a device is paused, and its disk driver writes that
// silence too. So the SDL device is opened only when the buffer is written,
// and unpaused at once, and closed again by the reset: what SDL outputs is
// the buffer from its first byte up to the reset, and nothing else.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/wave_out.h"

namespace platform {

struct WaveOutDevice {
    WaveFormat format;
    SDL_AudioDeviceID id;            // 0 while nothing plays
    WaveBuffer* playing;             // null: the callback gives silence
    uint32_t offset;                 // bytes into the buffer; callback side
    std::atomic<uint32_t> position;  // bytes copied since the write, wraps at 2^32;
                                     // orders the ring between mixer and callback
};

namespace {

char errorText[256] = "";  // see waveOutErrorText

void clearError() { errorText[0] = 0; }

// SDL keeps its last error per thread: it is taken on the thread that failed.
void takeSdlError() { SDL_strlcpy(errorText, SDL_GetError(), sizeof errorText); }

void SDLCALL pullAudio(void* user, Uint8* stream, int length) {
    auto* device = static_cast<WaveOutDevice*>(user);
    WaveBuffer* buffer = device->playing;
    if (!buffer) {
        std::memset(stream, 0, size_t(length));
        return;
    }
    const auto* data = static_cast<const Uint8*>(buffer->data);
    uint32_t wanted = uint32_t(length);
    while (wanted > 0) {
        const uint32_t n = std::min(wanted, buffer->byteLength - device->offset);
        std::memcpy(stream, data + device->offset, n);
        stream += n;
        wanted -= n;
        device->offset += n;
        if (device->offset == buffer->byteLength) device->offset = 0;
        // Releases the bytes just read to the mixer, which may now overwrite
        // them, and acquires the blocks it published by its last query.
        device->position.fetch_add(n, std::memory_order_acq_rel);
    }
}

}  // namespace

WaveOutDevice* openWaveOut(const WaveFormat& format) {
    clearError();
    if (format.bitsPerSample != 16 || format.channels == 0 || format.samplesPerSecond == 0)
        return nullptr;
    // Fails when no audio driver works here at all.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        takeSdlError();
        return nullptr;
    }
    auto* device = new (std::nothrow) WaveOutDevice{};
    if (!device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    device->format = format;
    return device;
}

bool prepareWaveBuffer(WaveOutDevice* device, WaveBuffer* buffer) {
    clearError();
    if (!device || !buffer || !buffer->data || buffer->byteLength < 4 ||
        buffer->byteLength % 4 != 0)
        return false;
    buffer->backend = device;
    return true;
}

bool writeWaveBuffer(WaveOutDevice* device, WaveBuffer* buffer) {
    clearError();
    if (!device || !buffer || buffer->backend != device || device->id != 0) return false;
    device->playing = buffer;
    device->offset = 0;
    device->position = 0;
    SDL_AudioSpec wanted{};
    wanted.freq = int(device->format.samplesPerSecond);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = Uint8(device->format.channels);
    wanted.samples = 1024;  // about 23 ms at 44100 Hz
    wanted.callback = pullAudio;
    wanted.userdata = device;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts to whatever the hardware wants, so the
    // callback always works in the format asked for.
    device->id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device->id == 0) {
        takeSdlError();
        device->playing = nullptr;
        return false;
    }
    SDL_PauseAudioDevice(device->id, 0);
    return true;
}

bool getWavePosition(WaveOutDevice* device, uint32_t* bytes) {
    if (!device) return false;
    // SDL stops a device it has lost: unplugged, its sound server gone, the
    // disk driver's file no longer writable.
    if (device->id != 0 && SDL_GetAudioDeviceStatus(device->id) == SDL_AUDIO_STOPPED) return false;
    // A read-modify-write rather than a load: it releases the blocks written
    // into the buffer so far to the callback, and acquires the callback's
    // reads of every byte below the count it returns.
    *bytes = device->position.fetch_add(0, std::memory_order_acq_rel);
    return true;
}

// While SDL holds a device paused it does not call back, so the count stands
// still and no byte of the buffer is skipped.
bool pauseWaveOut(WaveOutDevice* device) {
    if (!device || device->id == 0) return false;
    SDL_PauseAudioDevice(device->id, 1);
    return true;
}

bool restartWaveOut(WaveOutDevice* device) {
    if (!device || device->id == 0) return false;
    SDL_PauseAudioDevice(device->id, 0);
    return true;
}

void resetWaveOut(WaveOutDevice* device) {
    if (!device) return;
    if (device->id != 0) SDL_CloseAudioDevice(device->id);  // waits for the callback to end
    device->id = 0;
    device->playing = nullptr;
    device->offset = 0;
    device->position = 0;
}

bool unprepareWaveBuffer(WaveOutDevice* device, WaveBuffer* buffer) {
    if (!device || !buffer || buffer->backend != device || device->playing == buffer)
        return false;
    buffer->backend = nullptr;
    return true;
}

void closeWaveOut(WaveOutDevice* device) {
    if (!device) return;
    resetWaveOut(device);
    delete device;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const char* waveOutErrorText() { return errorText; }

uint32_t defaultWaveOutRate() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    uint32_t rate = 0;
#if SDL_VERSION_ATLEAST(2, 24, 0)
    // Drivers that cannot tell (the disk driver among them) say nothing.
    SDL_AudioSpec spec{};
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && spec.freq > 0) rate = uint32_t(spec.freq);
    SDL_free(name);
#endif
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return rate;
}

}  // namespace platform
