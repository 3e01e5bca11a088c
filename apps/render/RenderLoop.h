#pragma once

// The render itself: a recording played through a prepared processor block by block,
// as a host plays it, with the timeline and the transcript taken on the way.
#include "EngineProbe.h"
#include "Timeline.h"
#include "Transcript.h"

namespace
{
    // After the slice that ends on host sample sliceEnd: the note being measured and the
    // word that began in the slice, all the transcript needs of the engine. Only that new
    // word's clip end is worked out.
    inline EngineObservation observeEngine (const Sayvel& sayvel, juce::int64 sliceEnd, EngineProbe::WordReader& words)
    {
        EngineObservation seen;

        if (EngineProbe::isMeasuring (sayvel))
            seen.measuredSamples = EngineProbe::measuredSamples (sayvel);

        if (const auto word = words.next (sayvel, sliceEnd))
            seen.newWord = EngineObservation::Word { word->wordIndex, word->startSample,
                                                     EngineProbe::clipEndSample (sayvel, word->slot, sliceEnd), word->noteMs };

        return seen;
    }

    // Plays the reader's frames, then zeros for the rest of totalLength (the tail),
    // through the prepared processor in place, in blocks of blockSize or fewer, each in
    // the slices of processInSlices, after which no word goes unseen. The timeline takes
    // channel 0 of each block before and of each slice after, and the envelope at the
    // slice's end. After each slice comes afterSlice (output, sliceEnd, transcriptSoFar,
    // newWord), newWord being the word that began in the slice or nullptr. Returns the
    // transcript of the render.
    template <typename AfterSlice>
    Transcript renderBlocks (Sayvel& sayvel, juce::AudioFormatReader& reader, int numChannels, int blockSize,
                             juce::int64 totalLength, Timeline& timeline, AfterSlice&& afterSlice)
    {
        TranscriptRecorder recorder (reader.sampleRate, EngineProbe::timing (sayvel).detector.holdSamples);
        EngineProbe::WordReader wordReader;
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (juce::int64 blockStart = 0; blockStart < totalLength; blockStart += blockSize)
        {
            const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, totalLength - blockStart);
            buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
            reader.read (&buffer, 0, numSamples, blockStart, true, true);  // zeros past the end: the tail
            timeline.addInput (buffer.getReadPointer (0), blockStart, numSamples);
            auto sliceStart = 0;

            EngineProbe::processInSlices (sayvel, buffer, midi, [&] (int sliceLength)
            {
                const juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), sliceStart, sliceLength);
                const auto sliceEnd = blockStart + sliceStart + sliceLength;
                sliceStart += sliceLength;
                timeline.addOutput (slice.getReadPointer (0), sliceEnd - sliceLength, sliceLength);
                timeline.addEnvelope ((double) sliceEnd / reader.sampleRate, EngineProbe::envelope (sayvel));

                const auto* newWord = recorder.addSlice (sliceEnd, sliceLength, observeEngine (sayvel, sliceEnd, wordReader));
                afterSlice (slice, sliceEnd, recorder.record(), newWord);
            });
        }

        return recorder.finish (totalLength);
    }
}
