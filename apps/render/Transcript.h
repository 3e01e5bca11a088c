#pragma once

#include "WordBank.h"

#include <optional>
#include <vector>

// What Sayvel said during a render, gathered once from the engine: the printed log,
// the plot and the JSON, label and caption files all read this one record.
namespace
{
    // A note that the engine answered with a word. Blips shorter than the shortest
    // note speak no word, and are not kept.
    struct HeardNote
    {
        juce::int64 startSample;  // the onset: the envelope reached the threshold
        juce::int64 endSample;    // the first sample of the quiet run that ended it
        int lengthMs;             // as the engine measured it, which stops growing at a minute
        int lengthClass;
        size_t word;              // the word that answered it, in Transcript::words
    };

    struct SpokenWord
    {
        int wordIndex;            // in wordTable
        juce::int64 startSample;  // the host sample on which its speech begins
        juce::int64 endSample;    // the end of its clip, or the next word's start if that comes first
        juce::int64 seenSample;   // the end of the slice after which the render saw it
        size_t note;              // the note it answers, in Transcript::notes

        const WordEntry& entry() const { return wordTable[(size_t) wordIndex]; }
    };

    struct Transcript
    {
        double sampleRate = 44100.0;
        std::vector<HeardNote> notes;
        std::vector<SpokenWord> words;

        double secondsAt (juce::int64 sample) const { return (double) sample / sampleRate; }
        const HeardNote& noteOf (const SpokenWord& word) const { return notes[word.note]; }
    };

    // What the render reads from the engine after each slice.
    struct EngineObservation
    {
        struct Word
        {
            int wordIndex;
            juce::int64 startSample, clipEndSample;  // host samples
            int noteMs;                              // the length of the note it answers
        };

        std::optional<juce::int64> measuredSamples;  // how long the note being measured has run, with its quiet run
        std::optional<Word> newWord;                 // a word that began since the transcript's last one
    };

    struct NoteExtent
    {
        juce::int64 startSample, endSample;  // as HeardNote's
    };

    // Follows the notes that words answer, slice by slice. A word starts on the last
    // sample of the quiet run of the hold that follows its note's onset, and slices are
    // no longer than the hold, so a note's onset and its word never fall in one slice:
    // a new word answers the onset seen in an earlier slice. A note begins where the
    // envelope reached the threshold, read from how long the note being measured has
    // run after the slice it began in, and ends where the quiet run that ended it began.
    class NoteFollower
    {
    public:
        explicit NoteFollower (int holdSamples) : quietRun (holdSamples) {}

        // After the slice of numSamples that ends on sliceEnd: the note that the slice's
        // new word answers, if a word began in it.
        std::optional<NoteExtent> afterSlice (juce::int64 sliceEnd, int numSamples, const EngineObservation& seen)
        {
            std::optional<NoteExtent> answered;

            if (const auto& word = seen.newWord)
            {
                // The note's quiet run of the hold ends on the sample on which the word
                // starts; the note sounded up to the run.
                const auto noteEnd = word->startSample - quietRun + 1;
                answered = NoteExtent { onset.value_or (noteEnd), noteEnd };
                onset.reset();
            }

            if (seen.measuredSamples.has_value() && *seen.measuredSamples <= numSamples)
                onset = sliceEnd - *seen.measuredSamples;

            return answered;
        }

    private:
        const int quietRun;
        std::optional<juce::int64> onset;  // of the note being measured
    };

    // Builds the transcript slice by slice, each word with the note it answers.
    class TranscriptRecorder
    {
    public:
        TranscriptRecorder (double sampleRate, int holdSamples) : notes (holdSamples) { transcript.sampleRate = sampleRate; }

        // Returns the word that began in the slice that ends at sliceEnd, if one did.
        const SpokenWord* addSlice (juce::int64 sliceEnd, int numSamples, const EngineObservation& seen)
        {
            const auto note = notes.afterSlice (sliceEnd, numSamples, seen);
            const auto& word = seen.newWord;

            if (! word.has_value())
                return nullptr;

            if (! transcript.words.empty())
                transcript.words.back().endSample = juce::jmin (transcript.words.back().endSample, word->startSample);

            transcript.notes.push_back ({ note->startSample, note->endSample, word->noteMs,
                                          wordTable[(size_t) word->wordIndex].lengthClass, transcript.words.size() });
            transcript.words.push_back ({ word->wordIndex, word->startSample, word->clipEndSample, sliceEnd, transcript.notes.size() - 1 });
            return &transcript.words.back();
        }

        const Transcript& record() const { return transcript; }

        // The record of the whole render, its words cut at its end.
        Transcript finish (juce::int64 totalSamples) const
        {
            auto result = transcript;

            for (auto& word : result.words)
                word.endSample = juce::jmin (word.endSample, totalSamples);

            return result;
        }

    private:
        NoteFollower notes;
        Transcript transcript;
    };
}
