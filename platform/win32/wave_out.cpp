// The wave-out device over WinMM: the default device (WAVE_MAPPER) without a
// callback, one prepared WAVEHDR that loops for ever, positions in bytes.
#include "platform/wave_out.h"

#include <stdlib.h>
#include <windows.h>
#include <mmsystem.h>

namespace platform {

struct WaveOutDevice {
    HWAVEOUT handle;
    WAVEFORMATEX format;
};

namespace {

char errorText[MAXERRORLENGTH] = "";  // see waveOutErrorText

// True for success; otherwise keeps WinMM's own wording of the code.
bool succeeded(MMRESULT result) {
    if (result == MMSYSERR_NOERROR) return true;
    if (waveOutGetErrorTextA(result, errorText, sizeof errorText) != MMSYSERR_NOERROR)
        wsprintfA(errorText, "WinMM error %u", unsigned(result));
    return false;
}

}  // namespace

WaveOutDevice* openWaveOut(const WaveFormat& format) {
    WAVEFORMATEX wave = {};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = format.channels;
    wave.nSamplesPerSec = format.samplesPerSecond;
    wave.wBitsPerSample = format.bitsPerSample;
    wave.nBlockAlign = static_cast<WORD>(format.channels * format.bitsPerSample / 8);
    wave.nAvgBytesPerSec = format.samplesPerSecond * wave.nBlockAlign;
    wave.cbSize = 0;
    errorText[0] = 0;
    auto* device = static_cast<WaveOutDevice*>(calloc(1, sizeof(WaveOutDevice)));
    if (!device) return nullptr;
    device->format = wave;
    if (!succeeded(waveOutOpen(&device->handle, WAVE_MAPPER, &wave, 0, 0, CALLBACK_NULL))) {
        free(device);
        return nullptr;
    }
    return device;
}

bool prepareWaveBuffer(WaveOutDevice* device, WaveBuffer* buffer) {
    errorText[0] = 0;
    if (!device || !buffer) return false;
    // The header must stay at one address from prepare to unprepare.
    auto* header = static_cast<WAVEHDR*>(calloc(1, sizeof(WAVEHDR)));
    if (!header) return false;
    header->lpData = static_cast<LPSTR>(buffer->data);
    header->dwBufferLength = buffer->byteLength;
    header->dwBytesRecorded = 0;
    header->dwUser = 0;
    header->dwFlags = 0;  // the API wants no flags at preparation
    if (!succeeded(waveOutPrepareHeader(device->handle, header, sizeof(WAVEHDR)))) {
        free(header);
        return false;
    }
    // The loop goes on the prepared header, next to the flag preparation set.
    header->dwFlags |= buffer->flags;
    header->dwLoops = buffer->loops;
    buffer->backend = header;
    return true;
}

bool writeWaveBuffer(WaveOutDevice* device, WaveBuffer* buffer) {
    errorText[0] = 0;
    if (!device || !buffer || !buffer->backend) return false;
    auto* header = static_cast<WAVEHDR*>(buffer->backend);
    return succeeded(waveOutWrite(device->handle, header, sizeof(WAVEHDR)));
}

bool getWavePosition(WaveOutDevice* device, uint32_t* bytes) {
    if (!device || !bytes) return false;
    MMTIME time = {};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(device->handle, &time, sizeof(MMTIME)) != MMSYSERR_NOERROR)
        return false;
    // A device that cannot count bytes may answer in another format. Samples
    // wrap at 2^32 together with the bytes made from them; milliseconds
    // become whole frames.
    const WAVEFORMATEX& format = device->format;
    switch (time.wType) {
    case TIME_BYTES: *bytes = time.u.cb; return true;
    case TIME_SAMPLES: *bytes = time.u.sample * format.nBlockAlign; return true;
    case TIME_MS:
        *bytes = static_cast<uint32_t>(uint64_t{time.u.ms} * format.nSamplesPerSec / 1000 *
                                       format.nBlockAlign);
        return true;
    default: return false;  // SMPTE, MIDI or ticks: no way back to bytes
    }
}

bool pauseWaveOut(WaveOutDevice* device) {
    return device && waveOutPause(device->handle) == MMSYSERR_NOERROR;
}

bool restartWaveOut(WaveOutDevice* device) {
    return device && waveOutRestart(device->handle) == MMSYSERR_NOERROR;
}

void resetWaveOut(WaveOutDevice* device) {
    if (device) waveOutReset(device->handle);
}

bool unprepareWaveBuffer(WaveOutDevice* device, WaveBuffer* buffer) {
    if (!device || !buffer || !buffer->backend) return false;
    auto* header = static_cast<WAVEHDR*>(buffer->backend);
    // A header the device still holds (it plays on after all) is given back
    // by a reset. If it is still refused, the header and the data stay where
    // the driver may read them: the caller must not free the data.
    if (waveOutUnprepareHeader(device->handle, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        waveOutReset(device->handle);
        if (waveOutUnprepareHeader(device->handle, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
            return false;
    }
    free(header);
    buffer->backend = nullptr;
    return true;
}

void closeWaveOut(WaveOutDevice* device) {
    if (!device) return;
    waveOutClose(device->handle);
    free(device);
}

const char* waveOutErrorText() { return errorText; }

// The wave mapper takes any rate and does not say which the hardware runs at.
uint32_t defaultWaveOutRate() { return 0; }

}  // namespace platform
