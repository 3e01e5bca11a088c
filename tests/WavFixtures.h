#pragma once

#include "WordBank.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace
{
    // A canonical 16-bit PCM WAV image, sample (channel, index) given by a function.
    inline juce::MemoryBlock makeWav (int channels, int sampleRate, int numFrames,
                                      const std::function<int16_t (int, int)>& sample)
    {
        const auto dataBytes = (uint32_t) (numFrames * channels * 2);
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (sampleRate);
        out.writeInt (sampleRate * channels * 2);
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);

        for (int i = 0; i < numFrames; ++i)
            for (int c = 0; c < channels; ++c)
                out.writeShort (sample (c, i));

        return out.getMemoryBlock();
    }

    // The bank's own length, where the table's last clip ends, filled with a pattern
    // that tells every sample apart.
    constexpr int bankLength = wordTable.back().start + wordTable.back().length;

    inline int16_t patternSample (int, int i) { return (int16_t) ((i * 7) % 20001 - 10000); }

    inline float patternValue (int i) { return (float) patternSample (0, i) / 32768.0f; }
}
