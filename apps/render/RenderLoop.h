#pragma once

// The render itself: a recording played through a prepared processor block by block,
// as a host plays it, with the timeline and the transcript taken on the way.
#include "EngineProbe.h"
#include "Timeline.h"
#include "Transcript.h"

namespace
{
    // After the block that ends on host sample blockEnd: the note being measured and the
    // word that began in the block, all the transcript needs of the engine. Only that new
    // word's clip end is worked out.
    inline EngineObservation observeEngine (const Sayvel& sayvel, juce::int64 blockEnd, EngineProbe::WordReader& words)
    {
        EngineObservation seen;

        if (EngineProbe::isMeasuring (sayvel))
            seen.measuredSamples = EngineProbe::measuredSamples (sayvel);

        if (const auto word = words.next (sayvel, blockEnd))
            seen.newWord = EngineObservation::Word { word->wordIndex, word->startSample,
                                                     EngineProbe::clipEndSample (sayvel, word->slot, blockEnd), word->noteMs };

        return seen;
    }

    // Plays the reader's frames, then zeros for the rest of totalLength (the tail),
    // through the prepared processor in place, in blocks of blockSize or fewer: no
    // longer than the hold, so that every word is seen. The timeline takes channel 0
    // of each block before and after and the envelope at its end. After each block
    // comes afterBlock (output, blockEnd, transcriptSoFar, newWord), newWord being the
    // word that began in the block or nullptr. Returns the transcript of the render.
    template <typename AfterBlock>
    Transcript renderBlocks (Sayvel& sayvel, juce::AudioFormatReader& reader, int numChannels, int blockSize,
                             juce::int64 totalLength, Timeline& timeline, AfterBlock&& afterBlock)
    {
        TranscriptRecorder recorder (reader.sampleRate, EngineProbe::timing (sayvel).detector.holdSamples);
        EngineProbe::WordReader wordReader;
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (juce::int64 position = 0; position < totalLength;)
        {
            const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, totalLength - position);
            buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
            reader.read (&buffer, 0, numSamples, position, true, true);  // zeros past the end: the tail
            timeline.addInput (buffer.getReadPointer (0), position, numSamples);

            sayvel.processBlock (buffer, midi);

            timeline.addOutput (buffer.getReadPointer (0), position, numSamples);
            position += numSamples;
            timeline.addEnvelope ((double) position / reader.sampleRate, EngineProbe::envelope (sayvel));

            const auto* newWord = recorder.addBlock (position, numSamples, observeEngine (sayvel, position, wordReader));
            afterBlock (std::as_const (buffer), position, recorder.record(), newWord);
        }

        return recorder.finish (totalLength);
    }
}
