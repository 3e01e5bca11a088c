#pragma once

// sayvel-render's input: openInput, which takes a WAV file the plug-in can play or
// fails with what is wrong with it, and what it needs for a header that lies.
//
// A WAV file's header can declare more sample data than the file holds: a program
// writing to a pipe cannot know the length and writes 0 or the largest size, and a
// recording cut short keeps the size it was meant to have. JUCE's reader takes the
// declared size on trust (and cannot parse a RIFF size of 0 at all), so these
// helpers find what the file really holds.
#include "ToolOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <cstring>

namespace
{
    struct DataChunk
    {
        juce::int64 start = 0;           // first byte of sample data; 0 when there is no data chunk
        juce::int64 declaredBytes = 0;
        juce::int64 bytesInFile = 0;     // from start to the end of the file
        bool isRF64 = false;             // the sizes are the 64-bit ones of the ds64 chunk

        bool declaresUnknownLength() const { return declaredBytes == 0 || declaredBytes == 0x7fffffff || declaredBytes == 0xffffffff; }
        bool isTrustworthy() const         { return start == 0 || (! declaresUnknownLength() && declaredBytes <= bytesInFile); }
    };

    inline int chunkName (const char* name) { return (int) juce::ByteOrder::littleEndianInt (name); }

    // Walks the chunks as JUCE's reader does, but up to the end of the file rather
    // than the end the RIFF header declares.
    inline DataChunk findDataChunk (juce::InputStream& file)
    {
        const auto riff = file.readInt();
        file.skipNextBytes (4);

        if ((riff != chunkName ("RIFF") && riff != chunkName ("RF64")) || file.readInt() != chunkName ("WAVE"))
            return {};

        DataChunk chunk;
        chunk.isRF64 = riff == chunkName ("RF64");

        while (file.getNumBytesRemaining() >= 8)
        {
            const auto type = file.readInt();
            const auto size = (juce::uint32) file.readInt();
            const auto start = file.getPosition();

            if (chunk.isRF64 && type == chunkName ("ds64"))  // RIFF size, data size
            {
                file.skipNextBytes (8);
                chunk.declaredBytes = file.readInt64();
            }

            if (type == chunkName ("data"))
            {
                chunk.start = start;
                chunk.declaredBytes = chunk.isRF64 ? chunk.declaredBytes : (juce::int64) size;
                chunk.bytesInFile = file.getTotalLength() - start;
                return chunk;
            }

            file.setPosition (start + size + (size & 1));
        }

        return {};
    }

    // The file as it is, but for its header up to the sample data, which is read from
    // a copy whose RIFF and data sizes are what the file holds.
    class CorrectedHeaderStream final : public juce::InputStream
    {
    public:
        CorrectedHeaderStream (std::unique_ptr<juce::InputStream> wavFile, const DataChunk& chunk)
            : file (std::move (wavFile)), header ((size_t) chunk.start)
        {
            file->setPosition (0);
            file->read (header.getData(), (int) header.getSize());
            const auto riffBytes = (juce::uint64) file->getTotalLength() - 8;
            const auto dataBytes = (juce::uint64) chunk.bytesInFile;

            if (chunk.isRF64)
            {
                writeLittleEndian (20, riffBytes, 8);
                writeLittleEndian (28, dataBytes, 8);
            }
            else
            {
                writeLittleEndian (4, juce::jmin (riffBytes, (juce::uint64) 0xffffffff), 4);
                writeLittleEndian (chunk.start - 4, juce::jmin (dataBytes, (juce::uint64) 0xffffffff), 4);
            }
        }

        juce::int64 getTotalLength() override              { return file->getTotalLength(); }
        bool isExhausted() override                        { return position >= getTotalLength(); }
        juce::int64 getPosition() override                 { return position; }
        bool setPosition (juce::int64 newPosition) override { position = juce::jmax ((juce::int64) 0, newPosition); return true; }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            auto* dest = static_cast<char*> (destBuffer);
            const auto fromHeader = (int) juce::jlimit ((juce::int64) 0, (juce::int64) maxBytesToRead, (juce::int64) header.getSize() - position);
            std::memcpy (dest, header.begin() + juce::jmin (position, (juce::int64) header.getSize()), (size_t) fromHeader);
            auto fromFile = 0;

            if (fromHeader < maxBytesToRead && file->setPosition (position + fromHeader))
                fromFile = juce::jmax (0, file->read (dest + fromHeader, maxBytesToRead - fromHeader));

            position += fromHeader + fromFile;
            return fromHeader + fromFile;
        }

    private:
        void writeLittleEndian (juce::int64 offset, juce::uint64 value, int numBytes)
        {
            for (int i = 0; i < numBytes; ++i)
                header[(size_t) offset + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
        }

        std::unique_ptr<juce::InputStream> file;
        juce::MemoryBlock header;
        juce::int64 position = 0;
    };

    // A reader of the file if Sayvel can play it: a mono or stereo WAV of a sample
    // format JUCE reads, at a rate the tools take, holding at least one whole frame;
    // its length is what the file holds. Fails with what is wrong otherwise.
    inline std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file)
    {
        const auto name = file.getFullPathName();

        if (! file.existsAsFile())
            fail (name + ": no such file");

        std::unique_ptr<juce::InputStream> stream = file.createInputStream();

        if (stream == nullptr)
            fail (name + ": cannot be opened for reading");

        const auto data = findDataChunk (*stream);
        stream->setPosition (0);

        if (! data.isTrustworthy())
            stream = std::make_unique<CorrectedHeaderStream> (std::move (stream), data);

        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));

        if (reader == nullptr)
            fail (name + ": not a WAV file that can be read (PCM or 32-bit float)");

        // The header holds a 16-bit count, which the reader sign-extends.
        if (reader->numChannels < 1 || reader->numChannels > 2)
            fail (name + ": " + juce::String ((int) (juce::uint16) reader->numChannels) + " channels; Sayvel takes mono or stereo");

        if (! juce::WavAudioFormat().getPossibleBitDepths().contains ((int) reader->bitsPerSample))
            fail (name + ": unsupported format (" + juce::String (reader->bitsPerSample) + "-bit samples)");

        if (reader->sampleRate < lowestSampleRate || reader->sampleRate > highestSampleRate)
            fail (name + ": a sample rate of " + juce::String (juce::roundToInt (reader->sampleRate)) + " Hz; Sayvel takes "
                  + juce::String (lowestSampleRate) + " to " + juce::String (highestSampleRate) + " Hz");

        if (! data.isTrustworthy())
        {
            // Whole frames, also past the 4 GB that a 32-bit data size can declare.
            reader->lengthInSamples = data.bytesInFile / (reader->numChannels * reader->bitsPerSample / 8);

            if (reader->lengthInSamples > 0)
                std::fprintf (stderr, "sayvel-render: %s: the header declares %lld bytes of samples%s and the file holds %lld; reading its %lld whole frames (%.2f s)\n",
                              name.toRawUTF8(), (long long) data.declaredBytes, data.declaresUnknownLength() ? " (a length its writer did not know)" : "",
                              (long long) data.bytesInFile, (long long) reader->lengthInSamples, (double) reader->lengthInSamples / reader->sampleRate);
        }

        if (reader->lengthInSamples < 1)
            fail (name + ": holds no whole sample frame");

        return reader;
    }
}
