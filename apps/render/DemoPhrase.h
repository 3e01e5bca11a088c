#pragma once

#include "WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <vector>

namespace
{
    // One plucked note of the demo phrase, times in seconds.
    struct DemoNote
    {
        double start;
        double length;     // sounding time; the string is muted at its end
        double frequency;
    };

    constexpr double demoSampleRate = 44100.0;
    constexpr double demoSeconds = 9.6;

    // Short, medium and long notes with clear gaps between them. The detector measures
    // a note as its sounding time plus the envelope's release below half the threshold
    // (a few tens of ms after the mute), so the lengths sit well inside their classes:
    // 0.12 s short (under 0.25 s), 0.45 s medium, 1.2 s long (0.7 s and over).
    constexpr std::array<DemoNote, 9> demoNotes
    {{
        { 0.30, 0.12, 110.00 },  // A2
        { 0.90, 0.12, 130.81 },  // C3
        { 1.50, 0.45, 146.83 },  // D3
        { 2.50, 0.12, 164.81 },  // E3
        { 3.10, 0.45, 196.00 },  // G3
        { 4.10, 1.20, 220.00 },  // A3
        { 5.90, 0.12, 196.00 },  // G3
        { 6.50, 0.45, 164.81 },  // E3
        { 7.50, 1.20, 110.00 },  // A2
    }};

    // Karplus-Strong: a burst of noise circulates in a delay line one period long and
    // is averaged on every pass, so the string darkens and dies away like a real one.
    inline juce::AudioBuffer<float> makeDemoPhrase()
    {
        juce::AudioBuffer<float> phrase (1, juce::roundToInt (demoSeconds * demoSampleRate));
        phrase.clear();
        juce::Random noise (1);  // the same phrase on every run
        const auto muteSamples = juce::roundToInt (0.005 * demoSampleRate);

        for (const auto& note : demoNotes)
        {
            std::vector<float> string ((size_t) juce::roundToInt (demoSampleRate / note.frequency));
            auto mean = 0.0f;

            for (auto& s : string)
                mean += (s = noise.nextFloat() - 0.5f) / (float) string.size();

            for (auto& s : string)
                s -= mean;  // no offset to linger after the mute

            auto* out = phrase.getWritePointer (0, juce::roundToInt (note.start * demoSampleRate));
            const auto numSamples = juce::roundToInt (note.length * demoSampleRate);

            for (size_t i = 0, pos = 0; i < (size_t) numSamples; ++i)
            {
                const auto next = (pos + 1) % string.size();
                const auto mute = juce::jmin (1.0f, (float) (numSamples - (int) i) / (float) muteSamples);
                out[i] += string[pos] * mute;
                string[pos] = 0.996f * 0.5f * (string[pos] + string[next]);
                pos = next;
            }
        }

        return phrase;
    }

    // The demo phrase goes through the same reader as a file does, as a 24-bit WAV in memory.
    inline std::unique_ptr<juce::AudioFormatReader> openDemoPhrase()
    {
        juce::MemoryBlock wav;
        {
            const auto phrase = makeDemoPhrase();
            const auto writer = createWavWriter (new juce::MemoryOutputStream (wav, false), demoSampleRate, 1, 24, false);
            writer->writeFromAudioSampleBuffer (phrase, 0, phrase.getNumSamples());
        }
        return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (wav, true), true));
    }
}
