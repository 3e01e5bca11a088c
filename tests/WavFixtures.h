/*
 * Builds WAV images in memory and decodes WAV files from disk, so tests can compare what was
 * written with what was read. The writer lays out the header by hand from sizes computed up front,
 * then asks a callback for each sample. The pattern functions supply reproducible samples, as
 * integers for the writer and as floats for comparison with decoded audio. The reader reports
 * failure through GoogleTest, so it has to be called from a running test.
 */
#pragma once

#include "WordBank.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <functional>

namespace
{
    enum class WavEncoding { pcm16, pcm24, float32, extensible24 };

    // A canonical WAV image, 16-bit PCM unless told, sample (channel, index) given by a
    // function at 16-bit scale. WAVE_FORMAT_EXTENSIBLE holds 24-bit PCM.
    inline juce::MemoryBlock makeWav (int channels, int sampleRate, int numFrames,
                                      const std::function<int16_t (int, int)>& sample,
                                      WavEncoding encoding = WavEncoding::pcm16)
    {
        const auto extensible = encoding == WavEncoding::extensible24;
        const auto bits = encoding == WavEncoding::pcm16 ? 16 : (encoding == WavEncoding::float32 ? 32 : 24);
        const auto frameBytes = channels * bits / 8;
        const auto formatBytes = extensible ? 40u : 16u;
        const auto dataBytes = (uint32_t) (numFrames * frameBytes);
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size leaves out its own 8-byte header; the 20 covers "WAVE" and the two chunk
        // headers. 100 mono 16-bit frames give 20 + 16 + 200 = 236 in a 244-byte image.
        out.writeInt ((int) (20 + formatBytes + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt ((int) formatBytes);
        out.writeShort ((short) (extensible ? 0xfffe : (encoding == WavEncoding::float32 ? 3 : 1)));
        out.writeShort ((short) channels);
        out.writeInt (sampleRate);
        out.writeInt (sampleRate * frameBytes);
        out.writeShort ((short) frameBytes);
        out.writeShort ((short) bits);

        if (extensible)
        {
            // The extension adds 24 bytes to the basic 16, which makes the 40 declared above: this
            // length field, then the 22 bytes it counts.
            const uint8_t pcmGuidTail[] { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            out.writeShort (22);
            out.writeShort ((short) bits);
            out.writeInt (channels == 1 ? 4 : 3);  // front centre, or front left and right
            out.writeInt (1);
            out.writeShort (0);
            out.writeShort (0x10);
            out.write (pcmGuidTail, sizeof (pcmGuidTail));
        }

        out.write ("data", 4);
        out.writeInt ((int) dataBytes);

        for (int i = 0; i < numFrames; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const auto value = sample (c, i);

                // In the 24-bit encodings the sample becomes value * 256 + (i & 0xff), low byte
                // first: value 1 at frame 2 is stored as 2, 1, 0, or 258.
                if (encoding == WavEncoding::pcm16)
                    out.writeShort (value);
                else if (encoding == WavEncoding::float32)
                    out.writeFloat ((float) value / 32768.0f);
                else
                    for (auto byte : { i & 0xff, value & 0xff, (value >> 8) & 0xff })  // the lowest byte tells 24 bits from 16
                        out.writeByte ((char) byte);
            }

        return out.getMemoryBlock();
    }

    // The bank's own length, where the table's last clip ends, filled with a pattern
    // that tells every sample apart.
    constexpr int bankLength = wordTable.back().start + wordTable.back().length;

    // Ignores the channel, so all channels carry the same signal. Values stay within -10000 to
    // 10000 and rise by 7 per frame until they wrap.
    inline int16_t patternSample (int, int i) { return (int16_t) ((i * 7) % 20001 - 10000); }

    inline float patternValue (int i) { return (float) patternSample (0, i) / 32768.0f; }

    struct Wav
    {
        juce::AudioBuffer<float> audio;
        // The buffer holds floats whatever the file stored, so the original format is kept in
        // these fields.
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        bool floatingPoint = false;
    };

    // A WAV file decoded whole, as a test expects to find it.
    inline Wav readWav (const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
        Wav wav;

        // The failure is non-fatal: the caller carries on with an empty buffer and zero rate.
        if (reader == nullptr)
        {
            ADD_FAILURE() << file.getFullPathName() << " is not a readable WAV file";
            return wav;
        }

        wav.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&wav.audio, 0, wav.audio.getNumSamples(), 0, true, true);
        wav.sampleRate = reader->sampleRate;
        wav.bitsPerSample = (int) reader->bitsPerSample;
        wav.floatingPoint = reader->usesFloatingPointData;
        return wav;
    }
}
