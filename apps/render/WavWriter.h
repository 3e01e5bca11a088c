#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace
{
#if JUCE_VERSION < 0x080009
    // 32-bit integer PCM, which JUCE's WAV writer before 8.0.9 does not write: its 32
    // bits are float. As in JUCE's writer, the header keeps room for a ds64 chunk, so
    // that a file that grows past 4 GB is given an RF64 header when it is finished.
    class Int32WavWriter final : public juce::AudioFormatWriter
    {
    public:
        Int32WavWriter (juce::OutputStream* stream, double rate, int channels)
            : AudioFormatWriter (stream, "WAV file", rate, (unsigned int) channels, 32),
              headerPosition (stream->getPosition())
        {
            writeHeader();
        }

        ~Int32WavWriter() override
        {
            if (output->setPosition (headerPosition))
                writeHeader();
        }

        bool write (const int** samples, int numSamples) override
        {
            interleaved.resize ((size_t) numSamples * numChannels);

            for (int i = 0; i < numSamples; ++i)
                for (unsigned int c = 0; c < numChannels; ++c)
                    interleaved[(size_t) i * numChannels + c] = (int32_t) juce::ByteOrder::swapIfBigEndian ((juce::uint32) samples[c][i]);

            if (! output->write (interleaved.data(), interleaved.size() * sizeof (int32_t)))
                return false;

            frames += (juce::uint64) numSamples;
            return true;
        }

    private:
        static constexpr juce::uint64 headerBytes = 12 + (8 + 28) + (8 + 16) + 8;

        void writeHeader()
        {
            const auto frameBytes = numChannels * 4;
            const auto dataBytes = frames * frameBytes;
            const auto riffBytes = headerBytes - 8 + dataBytes;
            const auto isRF64 = riffBytes > 0xffffffffu;

            output->write (isRF64 ? "RF64" : "RIFF", 4);
            output->writeInt (isRF64 ? -1 : (int) (juce::uint32) riffBytes);
            output->write ("WAVE", 4);
            output->write (isRF64 ? "ds64" : "JUNK", 4);  // RIFF, data and frame sizes in 64 bits, no table
            output->writeInt (28);
            output->writeInt64 (isRF64 ? (juce::int64) riffBytes : 0);
            output->writeInt64 (isRF64 ? (juce::int64) dataBytes : 0);
            output->writeInt64 (isRF64 ? (juce::int64) frames : 0);
            output->writeInt (0);
            output->write ("fmt ", 4);
            output->writeInt (16);
            output->writeShort (1);  // WAVE_FORMAT_PCM
            output->writeShort ((short) numChannels);
            output->writeInt ((int) sampleRate);
            output->writeInt ((int) (sampleRate * frameBytes));
            output->writeShort ((short) frameBytes);
            output->writeShort (32);
            output->write ("data", 4);
            output->writeInt (isRF64 ? -1 : (int) (juce::uint32) dataBytes);
        }

        const juce::int64 headerPosition;
        juce::uint64 frames = 0;
        std::vector<int32_t> interleaved;
    };
#endif

    // A WAV writer onto the stream: integer PCM at 8 to 32 bits, or 32-bit float. As with
    // JUCE's own calls, the writer owns the stream once it is made; when none can be made,
    // the stream stays the caller's. JUCE 8.0.9 replaced the call taking a raw stream by
    // one taking AudioFormatWriterOptions, which also names the sample format, and
    // deprecated the old one; this uses whichever the JUCE being built offers.
    inline std::unique_ptr<juce::AudioFormatWriter> createWavWriter (juce::OutputStream* stream, double sampleRate,
                                                                     int numChannels, int bitsPerSample, bool floatingPoint)
    {
   #if JUCE_VERSION >= 0x080009
        using Format = juce::AudioFormatWriterOptions::SampleFormat;
        std::unique_ptr<juce::OutputStream> owned (stream);
        auto writer = juce::WavAudioFormat().createWriterFor (owned, juce::AudioFormatWriterOptions{}.withSampleRate (sampleRate)
                                                                                                     .withNumChannels (numChannels)
                                                                                                     .withBitsPerSample (bitsPerSample)
                                                                                                     .withSampleFormat (floatingPoint ? Format::floatingPoint
                                                                                                                                      : Format::integral));
        owned.release();  // empty once the writer took the stream, else the caller keeps it
        return writer;
   #else
        if (bitsPerSample == 32 && ! floatingPoint)
            return std::make_unique<Int32WavWriter> (stream, sampleRate, numChannels);

        return std::unique_ptr<juce::AudioFormatWriter> (juce::WavAudioFormat().createWriterFor (stream, sampleRate, (unsigned int) numChannels,
                                                                                                 bitsPerSample, {}, 0));
   #endif
    }
}
