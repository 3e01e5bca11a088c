// The plug-in's processor as a WebAssembly module: one instance, fed blocks from
// JavaScript (page/sayvel.js), which reads its parameters, its status and, through
// EngineProbe as sayvel-render does, its envelope, the words it starts and the notes
// they answer. The instance is built and used on the audio thread of the page, the
// worklet, and nowhere else.
#include "EngineProbe.h"
#include "HostParameters.h"
#include "Transcript.h"

#include <emscripten/emscripten.h>

#include <memory>
#include <optional>

namespace
{
    // Large enough for any block an AudioWorklet or the page's offline render hands over.
    constexpr int maxBlockSize = 4096;

    std::unique_ptr<Sayvel> sayvel;
    juce::AudioBuffer<float> block (2, maxBlockSize);
    juce::MidiBuffer noMidi;
    int64_t samplesFed = 0;
    EngineProbe::WordReader wordReader;
    int64_t newestWordStart = -1;  // of the last word the reader saw, -1 before the first
    std::optional<NoteFollower> noteFollower;  // made for the hold of each instance
    NoteExtent newestNote { -1, -1 };          // of the note the newest word answers

    juce::RangedAudioParameter& parameterAt (int index) { return parameter (*sayvel, (size_t) index); }

    bool isParameter (int index) { return index >= 0 && index < (int) parameterTable.size(); }
}

extern "C"
{
    // Builds the instance for mono (1) or stereo (2) input at the given rate, with all
    // its parameters at their defaults; returns false if the processor refused.
    EMSCRIPTEN_KEEPALIVE bool sayvel_create (double sampleRate, int inputChannels)
    {
        sayvel = std::make_unique<Sayvel>();

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());

        if (! sayvel->setBusesLayout (layout))
            return false;

        sayvel->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
        sayvel->prepareToPlay (sampleRate, maxBlockSize);
        samplesFed = 0;
        wordReader = {};
        newestWordStart = -1;
        noteFollower.emplace (EngineProbe::timing (*sayvel).detector.holdSamples);
        newestNote = { -1, -1 };
        return true;
    }

    // Prepares the instance again, as a host does once it has set the parameters, so
    // that they start at their values rather than ramp there from the defaults.
    EMSCRIPTEN_KEEPALIVE void sayvel_prepare() { sayvel->prepareToPlay (sayvel->getSampleRate(), maxBlockSize); }

    // The same words on every run, as sayvel-render --seed gives.
    EMSCRIPTEN_KEEPALIVE void sayvel_seed (double seed) { EngineProbe::seedChooser (*sayvel, (juce::int64) seed); }

    // The longest block after which the status still shows every word.
    EMSCRIPTEN_KEEPALIVE int sayvel_hold_samples() { return EngineProbe::timing (*sayvel).detector.holdSamples; }

    EMSCRIPTEN_KEEPALIVE int sayvel_max_block_size() { return maxBlockSize; }

    // Where JavaScript writes a block's input and reads its output, channel by channel.
    EMSCRIPTEN_KEEPALIVE float* sayvel_channel (int channel) { return block.getWritePointer (channel); }

    // Runs the block in place, in slices in which no word goes unseen; a mono input is in
    // channel 0, and the output is stereo.
    EMSCRIPTEN_KEEPALIVE void sayvel_process (int numSamples)
    {
        if (sayvel == nullptr || numSamples <= 0 || numSamples > maxBlockSize)
            return;

        block.setSize (2, numSamples, true, false, true);
        EngineProbe::processInSlices (*sayvel, block, noMidi, [] (int sliceLength)
        {
            samplesFed += sliceLength;

            const auto word = wordReader.next (*sayvel, samplesFed);

            if (word.has_value())
                newestWordStart = word->startSample;

            const auto measured = EngineProbe::isMeasuring (*sayvel) ? std::optional (EngineProbe::measuredSamples (*sayvel)) : std::nullopt;

            if (const auto note = noteFollower->afterBlock (samplesFed, sliceLength, measured,
                                                            word ? std::optional (word->startSample) : std::nullopt))
                newestNote = *note;
        });
    }

    //==============================================================================
    // The parameter table as the processor holds it: knob order, names with their
    // units, ranges in their own units, steps and defaults.
    EMSCRIPTEN_KEEPALIVE int sayvel_parameter_count() { return (int) parameterTable.size(); }

    EMSCRIPTEN_KEEPALIVE const char* sayvel_parameter_id (int index) { return isParameter (index) ? parameterTable[(size_t) index].id : ""; }
    EMSCRIPTEN_KEEPALIVE const char* sayvel_parameter_name (int index) { return isParameter (index) ? parameterTable[(size_t) index].name : ""; }

    EMSCRIPTEN_KEEPALIVE float sayvel_parameter_minimum (int index) { return isParameter (index) ? parameterAt (index).getNormalisableRange().start : 0.0f; }
    EMSCRIPTEN_KEEPALIVE float sayvel_parameter_maximum (int index) { return isParameter (index) ? parameterAt (index).getNormalisableRange().end : 0.0f; }
    EMSCRIPTEN_KEEPALIVE float sayvel_parameter_step (int index) { return isParameter (index) ? parameterAt (index).getNormalisableRange().interval : 0.0f; }

    EMSCRIPTEN_KEEPALIVE float sayvel_parameter_default (int index) { return isParameter (index) ? parameterTable[(size_t) index].defaultValue : 0.0f; }

    EMSCRIPTEN_KEEPALIVE float sayvel_parameter_value (int index)
    {
        return isParameter (index) ? hostValue (*sayvel, (size_t) index) : 0.0f;
    }

    // As a host sets it: the value in its own units, snapped to the parameter's steps.
    EMSCRIPTEN_KEEPALIVE void sayvel_set_parameter (int index, float value)
    {
        if (isParameter (index))
            setParameter (*sayvel, (size_t) index, value);
    }

    //==============================================================================
    // What the plug-in's window shows.
    EMSCRIPTEN_KEEPALIVE int sayvel_last_word_index() { return sayvel->getStatus().lastWordIndex.load(); }
    EMSCRIPTEN_KEEPALIVE int sayvel_last_note_ms() { return sayvel->getStatus().lastNoteMs.load(); }
    EMSCRIPTEN_KEEPALIVE bool sayvel_measuring() { return sayvel->getStatus().measuring.load(); }

    // The quiet level, as a share of the threshold: a note ends after the hold below it.
    EMSCRIPTEN_KEEPALIVE float sayvel_quiet_fraction() { return EngineConstants::quietFraction; }

    EMSCRIPTEN_KEEPALIVE float sayvel_envelope() { return EngineProbe::envelope (*sayvel); }

    // The host sample on which the newest word started, -1 before the first; asked once
    // per word, when the status shows a new one.
    EMSCRIPTEN_KEEPALIVE double sayvel_newest_word_start() { return (double) newestWordStart; }

    // Where the note that the newest word answers began and ended, as sayvel-render's
    // transcript has it; -1 before the first word.
    EMSCRIPTEN_KEEPALIVE double sayvel_newest_note_start() { return (double) newestNote.startSample; }
    EMSCRIPTEN_KEEPALIVE double sayvel_newest_note_end() { return (double) newestNote.endSample; }

    EMSCRIPTEN_KEEPALIVE int sayvel_word_count() { return (int) wordTable.size(); }

    EMSCRIPTEN_KEEPALIVE const char* sayvel_word_text (int index)
    {
        return index >= 0 && index < (int) wordTable.size() ? wordTable[(size_t) index].text : "";
    }

    EMSCRIPTEN_KEEPALIVE const char* sayvel_word_class (int index)
    {
        return index >= 0 && index < (int) wordTable.size() ? lengthClassNames[(size_t) wordTable[(size_t) index].lengthClass] : "";
    }

    EMSCRIPTEN_KEEPALIVE double sayvel_tail_seconds() { return sayvel->getTailLengthSeconds(); }
}
