#include "tools/songgen/instruments.h"

#include "tools/songgen/det_math.h"
#include "tools/songgen/synth.h"

namespace songgen {

namespace {

// Frequency of a 0-based XM note in the tuning every XM player shares
// (C-4 = 8363/32 Hz).
double toneFrequency(int note0) { return 8363.0 / 32.0 * semitones(note0 - 48); }

xmb::Envelope envelope(std::vector<xmb::EnvelopePoint> points, uint8_t flags,
                       uint8_t sustain = 0, uint8_t loopStart = 0, uint8_t loopEnd = 0) {
    xmb::Envelope e;
    e.points = std::move(points);
    e.flags = flags;
    e.sustain = sustain;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
    return e;
}

constexpr uint8_t ON = 1, SUSTAIN = 2, LOOP = 4;

xmb::Sample looped(std::vector<int16_t> frames, bool sixteenBit, uint32_t loopStart,
                   uint32_t loopLength, xmb::LoopType type) {
    xmb::Sample s = sixteenBit ? xmb::sample16(std::move(frames)) : xmb::sample8(std::move(frames));
    s.loop = type;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    return s;
}

xmb::Instrument single(const char* name, xmb::Sample sample) {
    xmb::Instrument ins;
    ins.name = name;
    ins.samples.push_back(std::move(sample));
    return ins;
}

xmb::Instrument lead() {
    // 256 cycles of 128 frames; the pulse width breathes once over the loop,
    // about three times a second around A-5.
    const Wave w = pwmLead(128, 256, 16, 0.16, 0.44);
    xmb::Sample s = looped(toFrames16(w, 0.95), true, 0, uint32_t(w.size()), xmb::LOOP_FORWARD);
    s.relativeNote = 24;  // 128-frame cycle
    s.volume = 40;
    s.name = "pwm lead";
    xmb::Instrument ins = single("lead", s);
    ins.volumeEnvelope = envelope({{0, 36}, {3, 64}, {14, 50}, {40, 44}, {140, 30}}, ON | SUSTAIN, 3);
    ins.panEnvelope = envelope({{0, 32}, {16, 38}, {40, 28}, {64, 32}}, ON | SUSTAIN, 2);
    ins.vibratoType = 0;
    ins.vibratoSweep = 48;
    ins.vibratoDepth = 6;
    ins.vibratoRate = 22;
    ins.fadeout = 1100;
    return ins;
}

xmb::Instrument bass() {
    // 48 cycles of a saw closing from bright to round, then the last cycle loops.
    const Wave w = sweptBass(128, 48, 28.0, 7.0);
    const uint32_t last = uint32_t(w.size()) - 128;
    xmb::Sample s = looped(toFrames16(w, 1.0), true, last, 128, xmb::LOOP_FORWARD);
    s.relativeNote = 24;
    s.volume = 48;
    s.name = "saw bass";
    xmb::Instrument ins = single("bass", s);
    ins.volumeEnvelope = envelope({{0, 64}, {5, 54}, {18, 42}, {60, 34}}, ON | SUSTAIN, 3);
    ins.fadeout = 2400;
    return ins;
}

xmb::Instrument pad() {
    // Two seconds of a C-4 chorus at 16726 Hz (C-4 plays it at its own rate
    // with relative note 12); the second second ping-pongs.
    const double rate = rateForRelativeNote(12);
    const Wave w = detunedPad(rate, toneFrequency(48), 2.0);
    const uint32_t half = uint32_t(w.size() / 2);
    xmb::Sample s = looped(toFrames16(w, 0.85), true, half, uint32_t(w.size()) - half,
                           xmb::LOOP_PINGPONG);
    s.relativeNote = 12;
    s.volume = 28;
    s.name = "detuned pad";
    xmb::Instrument ins = single("pad", s);
    ins.volumeEnvelope = envelope({{0, 0}, {14, 42}, {34, 60}, {60, 52}, {200, 40}}, ON | SUSTAIN, 3);
    ins.panEnvelope =
        envelope({{0, 32}, {48, 42}, {96, 32}, {144, 22}, {192, 32}}, ON | LOOP, 0, 0, 4);
    ins.vibratoType = 0;
    ins.vibratoSweep = 0;
    ins.vibratoDepth = 3;
    ins.vibratoRate = 6;
    ins.fadeout = 500;
    return ins;
}

xmb::Instrument pluck() {
    // A C-5 string at 33452 Hz: a loop delay of 64 frames.
    const double rate = rateForRelativeNote(24);
    const Wave w = pluckedString(rate, 64, 0.9, 0.55);
    xmb::Sample s = xmb::sample16(toFrames16(w, 0.95));
    s.relativeNote = 12;
    s.volume = 30;
    s.panning = 104;
    s.name = "plucked string";
    // No envelope: the string dies away in the sample itself, so notes after
    // the first can go without an instrument byte and keep the channel's pan
    // wherever a panning slide has carried it.
    return single("pluck", s);
}

xmb::Instrument chip() {
    const Wave w = squareCycle(64, 12, 0.5);
    xmb::Sample s = looped(toFrames8(w, 0.7), false, 0, 64, xmb::LOOP_FORWARD);
    s.relativeNote = 12;  // 64-frame cycle
    s.volume = 20;
    s.panning = 156;
    s.name = "chip square";
    xmb::Instrument ins = single("chip", s);
    // A gentle flutter that loops for as long as the note sounds.
    ins.volumeEnvelope = envelope({{0, 64}, {4, 40}, {10, 52}, {16, 40}}, ON | LOOP, 0, 1, 3);
    ins.fadeout = 4000;
    return ins;
}

xmb::Instrument drum(const char* name, const Wave& w, double peak, int volume) {
    xmb::Sample s = xmb::sample8(toFrames8(w, peak));
    s.relativeNote = 17;  // synthesised at 8363 x 2^(17/12) Hz, played on C-4
    s.volume = uint8_t(volume);
    s.name = name;
    return single(name, s);
}

xmb::Instrument hats() {
    const double rate = rateForRelativeNote(24);
    xmb::Sample closed = xmb::sample8(toFrames8(hiHat(rate, 0.035, 0.1), 1.0));
    closed.relativeNote = 24;  // played on C-4
    closed.volume = 36;
    closed.panning = 150;
    closed.name = "closed hat";
    xmb::Sample open = xmb::sample8(toFrames8(hiHat(rate, 0.2, 0.45), 1.0));
    open.relativeNote = 12;  // played on C-5
    open.volume = 32;
    open.panning = 150;
    open.name = "open hat";
    xmb::Instrument ins;
    ins.name = "hats";
    ins.samples = {closed, open};
    for (int n = 60; n < 96; ++n) ins.noteSampleMap[size_t(n)] = 1;
    return ins;
}

xmb::Instrument crash() {
    const double rate = rateForRelativeNote(17);
    xmb::Sample s = xmb::sample8(toFrames8(crashCymbal(rate), 1.0));
    s.relativeNote = 17;
    s.volume = 34;
    s.name = "crash";
    xmb::Instrument ins = single("crash", s);
    ins.volumeEnvelope = envelope({{0, 64}, {6, 50}, {40, 22}, {90, 6}, {120, 0}}, ON);
    return ins;
}

xmb::Instrument wind() {
    const Wave w = loopedNoise(16384, 0.22, 0x77199eedu);
    xmb::Sample s = looped(toFrames8(w, 0.8), false, 0, 16384, xmb::LOOP_FORWARD);
    s.relativeNote = 17;
    s.volume = 30;
    s.name = "wind";
    xmb::Instrument ins = single("wind", s);
    // Breathes while held: the loop swells between 44 and 30.
    ins.volumeEnvelope = envelope({{0, 0}, {40, 44}, {80, 30}, {120, 44}}, ON | LOOP, 0, 1, 3);
    ins.panEnvelope = envelope({{0, 20}, {60, 44}, {120, 20}}, ON | LOOP, 0, 0, 2);
    ins.fadeout = 700;
    return ins;
}

xmb::Instrument bell() {
    const double rate = rateForRelativeNote(24);
    const Wave w = fmBell(rate, toneFrequency(60), 1.4);
    xmb::Sample s = xmb::sample16(toFrames16(w, 0.9));
    s.relativeNote = 12;  // a C-5 tone at 33452 Hz
    s.volume = 32;
    s.panning = 100;
    s.name = "fm bell";
    xmb::Instrument ins = single("bell", s);
    ins.volumeEnvelope = envelope({{0, 64}, {30, 50}, {90, 30}, {180, 0}}, ON);
    ins.panEnvelope = envelope({{0, 24}, {30, 40}, {60, 32}}, ON);
    ins.fadeout = 1500;
    return ins;
}

}  // namespace

void addInstruments(xmb::Module& module) {
    module.instruments.push_back(lead());
    module.instruments.push_back(bass());
    module.instruments.push_back(pad());
    module.instruments.push_back(pluck());
    module.instruments.push_back(chip());
    const double drumRate = rateForRelativeNote(17);
    module.instruments.push_back(drum("kick", kickDrum(drumRate), 1.0, 64));
    module.instruments.push_back(drum("snare", snareDrum(drumRate), 0.95, 48));
    module.instruments.push_back(hats());
    module.instruments.push_back(crash());
    module.instruments.push_back(wind());
    module.instruments.push_back(bell());
}

}  // namespace songgen
