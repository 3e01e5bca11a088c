#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// A WAV writer onto the stream, with the sample format JUCE picks for the bit depth
// (32 bits are float). As with JUCE's own calls, the writer owns the stream once it
// is made; when none can be made, the stream stays the caller's. JUCE 8.0.9 replaced
// the call taking a raw stream by one taking AudioFormatWriterOptions, and deprecated
// the old one; this uses whichever the JUCE being built offers.
inline std::unique_ptr<juce::AudioFormatWriter> createWavWriter (juce::OutputStream* stream, double sampleRate,
                                                                 int numChannels, int bitsPerSample)
{
   #if JUCE_VERSION >= 0x080009
    std::unique_ptr<juce::OutputStream> owned (stream);
    auto writer = juce::WavAudioFormat().createWriterFor (owned, juce::AudioFormatWriterOptions{}.withSampleRate (sampleRate)
                                                                                                 .withNumChannels (numChannels)
                                                                                                 .withBitsPerSample (bitsPerSample));
    owned.release();  // empty once the writer took the stream, else the caller keeps it
    return writer;
   #else
    return std::unique_ptr<juce::AudioFormatWriter> (juce::WavAudioFormat().createWriterFor (stream, sampleRate, (unsigned int) numChannels,
                                                                                             bitsPerSample, {}, 0));
   #endif
}
