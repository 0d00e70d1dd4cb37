/*
 * Builds sample waveforms as arrays of doubles, then scales them into integer frames. Tonal voices
 * either sum sines directly or read a band-limited saw table made by sawCycle through readCycle;
 * subtracting two reads of that table at shifted phases gives a pulse. Drums, strings and noise
 * shape values from a Noise generator with OnePole filters and exponential envelopes, and each
 * voice seeds its own Noise with a fixed value. One-shot voices end with fadeTail, and toFrames16
 * or toFrames8 scales by the wave's absolute peak as the last step.
 */
#include "tools/songgen/synth.h"

#include <cmath>

#include "tools/songgen/det_math.h"

namespace songgen {

namespace {

// Largest absolute sample, which toFrames16 and toFrames8 use to normalise.
double peakOf(const Wave& w) {
    double peak = 0;
    for (double v : w) peak = std::fabs(v) > peak ? std::fabs(v) : peak;
    return peak;
}

// One-pole low-pass, coefficient 0..1 (1 = no smoothing).
struct OnePole {
    double state = 0;
};
// Moves the state a share k of the way toward the input: with k = 1 the output equals x, and with
// k = 0.5, from state 0 and input 1, the output is 0.5.
double lowPass(OnePole& f, double x, double k) {
    f.state += k * (x - f.state);
    return f.state;
}

// Short linear fade at the end so that a sample without loop ends on silence.
void fadeTail(Wave& w, int frames) {
    // The last sample is multiplied by 0 and earlier ones rise linearly; with frames = 4 the last
    // four samples get 0, 0.25, 0.5 and 0.75.
    const int n = int(w.size());
    for (int i = 0; i < frames && i < n; ++i) w[n - 1 - i] *= double(i) / frames;
}

}  // namespace

// Scales the XM base rate 8363 by the ratio that semitones gives for the relative note.
double rateForRelativeNote(int relativeNote) { return 8363.0 * semitones(relativeNote); }

Wave sawCycle(int frames, int harmonics, double softness) {
    Wave w(frames, 0.0);
    for (int k = 1; k <= harmonics; ++k) {
        // Example with softness 7: partial 1 keeps 1/(1 + 1/49), about 0.98; partial 7 keeps
        // (1/7)/2, about 0.071. A very large softness leaves a plain 1/k saw.
        const double amp = (1.0 / k) / (1.0 + (k / softness) * (k / softness));
        for (int i = 0; i < frames; ++i) w[i] += amp * detSin(kTwoPi * k * i / frames);
    }
    return w;
}

double readCycle(const Wave& table, double phase) {
    const int n = int(table.size());
    // Wraps any phase, negative or above 1, into 0..1, so callers may pass phase - width directly.
    phase -= std::floor(phase);
    const double pos = phase * n;
    int i = int(pos);
    const double frac = pos - i;
    // Rounding can make pos equal n for a phase just under 1; this folds that index back to 0.
    if (i >= n) i -= n;
    // The last entry interpolates toward the first, as the table is one full cycle.
    const int j = i + 1 < n ? i + 1 : 0;
    return table[i] + frac * (table[j] - table[i]);
}

Wave pwmLead(int cycleFrames, int cycles, int harmonics, double minWidth, double maxWidth) {
    // A pulse is the difference between the saw and itself shifted by the width.
    const Wave saw = sawCycle(2048, harmonics, harmonics * 0.6);
    Wave w(size_t(cycleFrames) * cycles, 0.0);
    for (int c = 0; c < cycles; ++c) {
        for (int i = 0; i < cycleFrames; ++i) {
            const double t = double(c * cycleFrames + i) / double(cycleFrames * cycles);
            const double width =
                minWidth + (maxWidth - minWidth) * 0.5 * (1.0 - detCos(kTwoPi * t));
            const double phase = double(i) / cycleFrames;
            w[size_t(c) * cycleFrames + i] = readCycle(saw, phase) - readCycle(saw, phase - width);
        }
    }
    return w;
}

Wave sweptBass(int cycleFrames, int cycles, double startHarmonics, double endHarmonics) {
    Wave w(size_t(cycleFrames) * cycles, 0.0);
    for (int c = 0; c < cycles; ++c) {
        // Each cycle has its own cutoff and is built alone, so every cycle repeats exactly.
        const double t = double(c) / (cycles - 1);
        // At the last cycle exp(-5) is about 0.0067, so the cutoff sits within that share of
        // startHarmonics - endHarmonics above endHarmonics.
        const double cutoff = endHarmonics + (startHarmonics - endHarmonics) * detExp(-5.0 * t);
        for (int k = 1; k <= 40; ++k) {
            const double r = k / cutoff;
            // Fourth-power roll-off: at k equal to the cutoff a partial keeps half its 1/k level.
            double amp = (1.0 / k) / (1.0 + r * r * r * r);
            if (k == 1) amp *= 1.3;  // a little more body under the saw
            // Partials this quiet are skipped to save the inner loop.
            if (amp < 1e-4) continue;
            for (int i = 0; i < cycleFrames; ++i)
                w[size_t(c) * cycleFrames + i] += amp * detSin(kTwoPi * k * i / cycleFrames);
        }
    }
    return w;
}

Wave squareCycle(int frames, int harmonics, double duty) {
    // A softness of 1e9 makes the damping negligible, so the pulse edges come from undamped
    // partials.
    const Wave saw = sawCycle(2048, harmonics, 1e9);
    Wave w(frames, 0.0);
    for (int i = 0; i < frames; ++i) {
        const double phase = double(i) / frames;
        w[i] = readCycle(saw, phase) - readCycle(saw, phase - duty);
    }
    return w;
}

Wave detunedPad(double rate, double frequency, double seconds) {
    const int frames = int(rate * seconds);
    // Keeps the top partial of the sharpest voice under 0.45 of the rate; the 1.02 covers its
    // +1.17% detune. At rate 44100 and 220 Hz: 19845 / 224.4 gives 88 harmonics.
    const int harmonics = int(rate * 0.45 / (frequency * 1.02));
    const Wave saw = sawCycle(2048, harmonics, 7.0);
    const double detune[5] = {-0.0121, -0.0047, 0.0, 0.0053, 0.0117};
    const double level[5] = {0.8, 1.0, 0.9, 1.0, 0.8};
    Noise noise{0x5eed1234u};
    double phase[5];
    // Random start phases keep the five voices from beginning in step.
    for (double& p : phase) p = (nextNoise(noise) + 1.0) * 0.5;
    double subPhase = 0;
    Wave w(frames, 0.0);
    for (int i = 0; i < frames; ++i) {
        double v = 0;
        for (int o = 0; o < 5; ++o) {
            v += level[o] * readCycle(saw, phase[o]);
            phase[o] += frequency * (1.0 + detune[o]) / rate;
            // Wrapping keeps the phase small so precision does not drift over long samples.
            phase[o] -= std::floor(phase[o]);
        }
        // Sine an octave below the tone, at half the frequency.
        v += 0.35 * detSin(kTwoPi * subPhase);
        subPhase += frequency * 0.5 / rate;
        subPhase -= std::floor(subPhase);
        w[i] = v;
    }
    return w;
}

Wave pluckedString(double rate, int period, double seconds, double brightness) {
    const int frames = int(rate * seconds);
    Wave w(frames, 0.0);
    Noise noise{0x9a1c0ffeu};
    // Excitation: one period of softened noise, with the pick a fifth of the
    // way along the string (a comb that hollows the tone a little).
    Wave burst(period, 0.0);
    OnePole soft;
    for (int i = 0; i < period; ++i) burst[i] = lowPass(soft, nextNoise(noise), 0.55);
    const int pick = period / 5;
    // Runs from the end so each subtraction reads burst[i - pick] before that entry is itself
    // changed.
    for (int i = period - 1; i >= pick; --i) burst[i] -= 0.6 * burst[i - pick];
    // Loop filter symmetric about `period`, so the loop delay is exactly `period`
    // frames and the string is in tune: a blend of a pass-through and a
    // three-tap smoother, `brightness` being the pass-through share.
    const double gain = 0.9965;
    for (int n = 0; n < frames; ++n) {
        double x = n < period ? burst[n] : 0.0;
        // Feedback starts one frame late because the smoother reads w[n - period - 1].
        if (n >= period + 1) {
            const double centre = w[n - period];
            const double smooth =
                0.25 * w[n - period + 1] + 0.5 * w[n - period] + 0.25 * w[n - period - 1];
            // Gain below 1 makes each trip round the loop a little quieter, so the string dies
            // away.
            x += gain * (brightness * centre + (1.0 - brightness) * smooth);
        }
        w[n] = x;
    }
    // A gentle overall decay and a DC blocker keep the tail clean.
    double prevIn = 0, prevOut = 0;
    for (int n = 0; n < frames; ++n) {
        // Exponential decay with a 0.45 s time constant, then y = x - previous x + 0.995 previous
        // y removes any constant offset.
        const double in = w[n] * detExp(-double(n) / (rate * 0.45));
        const double out = in - prevIn + 0.995 * prevOut;
        prevIn = in;
        prevOut = out;
        w[n] = out;
    }
    fadeTail(w, int(rate * 0.05));
    return w;
}

Wave kickDrum(double rate) {
    const int frames = int(rate * 0.42);
    Wave w(frames, 0.0);
    Noise noise{0x0000c1c4u};
    OnePole clickFilter;
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = i / rate;
        // Pitch falls from 161 Hz toward 46 Hz with a 28 ms time constant.
        const double freq = 46.0 + 115.0 * detExp(-t / 0.028);
        phase += freq / rate;
        const double body = detSin(kTwoPi * phase) * detExp(-t / 0.22);
        // Filtered noise burst lasting a few milliseconds for the beater's attack.
        const double click = lowPass(clickFilter, nextNoise(noise), 0.3) * detExp(-t / 0.004);
        // Soft saturation thickens the body without hard edges.
        const double v = body + 0.5 * click;
        // Saturation: v = 1 becomes 1/1.4, about 0.71, and larger values approach 2.5 without a
        // corner.
        w[i] = v / (1.0 + 0.4 * std::fabs(v));
    }
    fadeTail(w, int(rate * 0.02));
    return w;
}

Wave snareDrum(double rate) {
    const int frames = int(rate * 0.32);
    Wave w(frames, 0.0);
    Noise noise{0x5a4e0001u};
    OnePole low, high;
    double phase1 = 0, phase2 = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = i / rate;
        // Main tone starts at 220 Hz and settles to 180 Hz within about 10 ms.
        phase1 += (180.0 + 40.0 * detExp(-t / 0.01)) / rate;
        phase2 += 330.0 / rate;
        const double body =
            (detSin(kTwoPi * phase1) + 0.5 * detSin(kTwoPi * phase2)) * detExp(-t / 0.05);
        const double n = nextNoise(noise);
        const double lp = lowPass(low, n, 0.6);
        // Subtracting a slower low-pass from the first leaves a band of the noise for the snare
        // wires.
        const double hp = lp - lowPass(high, lp, 0.08);
        const double rattle = hp * detExp(-t / 0.1);
        w[i] = 0.55 * body + 1.0 * rattle;
    }
    fadeTail(w, int(rate * 0.02));
    return w;
}

Wave hiHat(double rate, double decaySeconds, double seconds) {
    const int frames = int(rate * seconds);
    Wave w(frames, 0.0);
    Noise noise{0x4a7c0003u};
    // Six square oscillators at inharmonic ratios give the metallic shimmer.
    const double ratios[6] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
    double phase[6] = {0, 0, 0, 0, 0, 0};
    OnePole h1, h2;
    for (int i = 0; i < frames; ++i) {
        const double t = i / rate;
        double metal = 0;
        for (int o = 0; o < 6; ++o) {
            // Base 400 Hz times each ratio: 800, 1200, 1664 Hz and up.
            phase[o] += 400.0 * ratios[o] / rate;
            phase[o] -= std::floor(phase[o]);
            metal += phase[o] < 0.5 ? 1.0 : -1.0;
        }
        const double x = 0.12 * metal + nextNoise(noise);
        const double a = x - lowPass(h1, x, 0.45);
        // Two high-pass stages in series cut the low end of the metal and noise mix.
        const double b = a - lowPass(h2, a, 0.35);
        w[i] = b * detExp(-t / decaySeconds);
    }
    fadeTail(w, int(rate * 0.01));
    return w;
}

Wave crashCymbal(double rate) {
    const int frames = int(rate * 1.4);
    Wave w(frames, 0.0);
    Noise noise{0xc2a5b001u};
    const double ratios[6] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
    double phase[6] = {0, 0, 0, 0, 0, 0};
    OnePole h1, l1;
    for (int i = 0; i < frames; ++i) {
        const double t = i / rate;
        double metal = 0;
        for (int o = 0; o < 6; ++o) {
            phase[o] += 317.0 * ratios[o] / rate;
            phase[o] -= std::floor(phase[o]);
            metal += phase[o] < 0.5 ? 1.0 : -1.0;
        }
        const double x = 0.1 * metal + nextNoise(noise);
        const double hp = x - lowPass(h1, x, 0.3);
        const double v = lowPass(l1, hp, 0.8);
        // Mostly level: the instrument's envelope shapes the decay, so the
        // 8-bit steps stay small against the playing level.
        w[i] = v * (0.55 + 0.45 * detExp(-t / 0.08)) * detExp(-t / 2.5);
    }
    fadeTail(w, int(rate * 0.05));
    return w;
}

Wave loopedNoise(int frames, double smoothing, uint32_t seed) {
    const int overlap = frames / 8;
    // An extra eighth of noise beyond the loop supplies material for the crossfade.
    Wave raw(size_t(frames + overlap), 0.0);
    Noise noise{seed};
    OnePole a, b;
    // Two identical low-pass stages in series give a steeper roll-off than one.
    for (double& v : raw) v = lowPass(b, lowPass(a, nextNoise(noise), smoothing), smoothing);
    Wave w(frames, 0.0);
    for (int i = 0; i < frames; ++i) {
        if (i < overlap) {
            const double k = double(i) / overlap;
            // Fades from the extra tail into the start: w[0] equals raw[frames], which follows
            // raw[frames - 1] at the loop end, so the join is continuous. With frames 800 the
            // overlap is 100.
            w[i] = raw[i] * k + raw[size_t(frames + i)] * (1.0 - k);
        } else {
            w[i] = raw[i];
        }
    }
    return w;
}

Wave fmBell(double rate, double frequency, double seconds) {
    const int frames = int(rate * seconds);
    Wave w(frames, 0.0);
    double carrier = 0, modulator = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = i / rate;
        // Modulation index starts at 2.5 and falls toward 0.3 with a 120 ms time constant, so the
        // strike's inharmonic partials fade before the tone.
        const double index = 0.3 + 2.2 * detExp(-t / 0.12);
        const double m = detSin(kTwoPi * modulator) * index;
        // The last factor rises from 0 over a few milliseconds so the bell starts without a click.
        w[i] = detSin(kTwoPi * carrier + m) * detExp(-t / 0.7) * (1.0 - detExp(-t / 0.002));
        carrier += frequency / rate;
        carrier -= std::floor(carrier);
        modulator += frequency * 3.5 / rate;
        modulator -= std::floor(modulator);
    }
    fadeTail(w, int(rate * 0.05));
    return w;
}

std::vector<int16_t> toFrames16(const Wave& wave, double peak) {
    // The largest absolute sample maps to peak times 32767; with peak 0.9 it becomes 29490.
    const double scale = peak * 32767.0 / peakOf(wave);
    std::vector<int16_t> out(wave.size());
    for (size_t i = 0; i < wave.size(); ++i) out[i] = int16_t(std::lround(wave[i] * scale));
    return out;
}

std::vector<int16_t> toFrames8(const Wave& wave, double peak) {
    // The same scaling onto the 8-bit range, kept in int16_t values.
    const double scale = peak * 127.0 / peakOf(wave);
    std::vector<int16_t> out(wave.size());
    for (size_t i = 0; i < wave.size(); ++i) out[i] = int16_t(std::lround(wave[i] * scale));
    return out;
}

}  // namespace songgen
