// The plug-in's processor as a WebAssembly module: one instance, fed blocks from
// JavaScript (page/sayvel.js), which reads its parameters, its status and, through
// EngineProbe as sayvel-render does, its envelope, the words it starts and the notes
// they answer. Each instance is used on one thread only: the worklet's, live, or the
// page's, which renders a recording offline. sayvel-render's writers make the page's
// files: the transcript of an offline render (JSON, labels, captions) and the WAV of a
// render.
#include "EngineProbe.h"
#include "HostParameters.h"
#include "RenderLoop.h"
#include "TranscriptFormats.h"
#include "WavWriter.h"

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
    int wordsBegun = 0;
    EngineObservation::Word newestWord {};  // the last word the reader saw
    int64_t newestWordSeen = 0;             // the end of the slice after which it was seen
    std::optional<NoteFollower> noteFollower;  // made for the hold of each instance
    NoteExtent newestNote { -1, -1 };          // of the note the newest word answers
    std::optional<TranscriptRecorder> recorder;  // for an offline render only: it allocates

    juce::RangedAudioParameter& parameterAt (int index) { return parameter (*sayvel, (size_t) index); }

    bool isParameter (int index) { return index >= 0 && index < (int) parameterTable.size(); }
}

extern "C"
{
    // Prepares the instance again, as a host does once it has set the parameters, so
    // that they start at their values rather than ramp there from the defaults; the
    // instance's run, its words and any transcript begin afresh at sample 0.
    EMSCRIPTEN_KEEPALIVE void sayvel_prepare()
    {
        sayvel->prepareToPlay (sayvel->getSampleRate(), maxBlockSize);
        samplesFed = 0;
        wordReader = {};
        wordsBegun = 0;
        newestWord = {};
        noteFollower.emplace (EngineProbe::timing (*sayvel).detector.holdSamples);
        newestNote = { -1, -1 };
        recorder.reset();
    }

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
        sayvel_prepare();
        return true;
    }

    // The same words on every run, as sayvel-render --seed gives.
    EMSCRIPTEN_KEEPALIVE void sayvel_seed (double seed) { EngineProbe::seedChooser (*sayvel, (juce::int64) seed); }

    EMSCRIPTEN_KEEPALIVE int sayvel_max_block_size() { return maxBlockSize; }

    // Where JavaScript writes a block's input and reads its output, channel by channel.
    EMSCRIPTEN_KEEPALIVE float* sayvel_channel (int channel) { return block.getWritePointer (channel); }

    // Runs the block in place, in slices in which no word goes unseen; a mono input is in
    // channel 0, and the output is stereo.
    EMSCRIPTEN_KEEPALIVE void sayvel_process (int numSamples)
    {
        if (sayvel == nullptr || numSamples <= 0 || numSamples > maxBlockSize)
            return;

        // The first numSamples of the block, which stays where JavaScript found it.
        juce::AudioBuffer<float> samples (block.getArrayOfWritePointers(), 2, numSamples);
        EngineProbe::processInSlices (*sayvel, samples, noMidi, [] (int sliceLength)
        {
            samplesFed += sliceLength;
            const auto seen = observeEngine (*sayvel, samplesFed, wordReader);

            if (seen.newWord.has_value())
            {
                ++wordsBegun;
                newestWord = *seen.newWord;
                newestWordSeen = samplesFed;
            }

            if (const auto note = noteFollower->afterSlice (samplesFed, sliceLength, seen))
                newestNote = *note;

            if (recorder.has_value())
                recorder->addSlice (samplesFed, sliceLength, seen);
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

    // The words begun since the instance was built, counted, so that a word that repeats
    // the one before is seen too; and the newest of them, asked once per word.
    EMSCRIPTEN_KEEPALIVE int sayvel_words_begun() { return wordsBegun; }
    EMSCRIPTEN_KEEPALIVE int sayvel_newest_word_index() { return newestWord.wordIndex; }
    EMSCRIPTEN_KEEPALIVE double sayvel_newest_word_start() { return (double) newestWord.startSample; }
    EMSCRIPTEN_KEEPALIVE int sayvel_newest_word_note_ms() { return newestWord.noteMs; }
    EMSCRIPTEN_KEEPALIVE double sayvel_newest_word_seen() { return (double) newestWordSeen; }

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

    //==============================================================================
    // The transcript of an offline render, kept from the next block on, and written as
    // sayvel-render writes it: 0 JSON, 1 the label track, 2 WebVTT, 3 SubRip. The text
    // is UTF-8, its file name too; both live until the next call.
    EMSCRIPTEN_KEEPALIVE void sayvel_record_transcript()
    {
        recorder.emplace (sayvel->getSampleRate(), EngineProbe::timing (*sayvel).detector.holdSamples);
    }

    EMSCRIPTEN_KEEPALIVE char* sayvel_text_buffer (int bytes)
    {
        static std::vector<char> text;
        text.assign ((size_t) juce::jmax (0, bytes) + 1, 0);
        return text.data();
    }

    EMSCRIPTEN_KEEPALIVE const char* sayvel_transcript (int format, const char* fileName, int inputChannels, double inputFrames, double totalFrames)
    {
        static std::string text;

        if (! recorder.has_value())
            return "";

        RenderedInput input { juce::String::fromUTF8 (fileName), sayvel->getSampleRate(), inputChannels, (juce::int64) inputFrames, {} };

        for (size_t i = 0; i < input.knobs.size(); ++i)
            input.knobs[i] = parameter (*sayvel, i).getCurrentValueAsText().getDoubleValue();

        const auto transcript = recorder->finish ((juce::int64) totalFrames);
        const auto written = format == 0 ? transcriptAsJson (transcript, input)
                           : format == 1 ? transcriptAsLabels (transcript, false)
                                         : transcriptAsCaptions (transcript, format == 2 ? CaptionFormat::webVtt : CaptionFormat::subRip);
        text = written.toStdString();
        return text.c_str();
    }
}

//==============================================================================
// A render as sayvel-render's WAV writer writes it, handed to JavaScript piece by
// piece: the writer's bytes are kept as runs, each with the place in the file it was
// written at (the header comes again at the end, with the sizes), until the page
// takes them.
namespace
{
    struct WrittenRun
    {
        juce::int64 position;
        juce::MemoryBlock bytes;
    };

    std::vector<WrittenRun> writtenRuns;

    class RunsStream final : public juce::OutputStream
    {
    public:
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 newPosition) override { position = newPosition; return true; }
        void flush() override {}

        bool write (const void* data, size_t numBytes) override
        {
            if (writtenRuns.empty() || writtenRuns.back().position + (juce::int64) writtenRuns.back().bytes.getSize() != position)
                writtenRuns.push_back ({ position, {} });

            writtenRuns.back().bytes.append (data, numBytes);
            position += (juce::int64) numBytes;
            return true;
        }

    private:
        juce::int64 position = 0;
    };

    constexpr int wavBlockSize = 65536;
    std::unique_ptr<juce::AudioFormatWriter> wavWriter;
    juce::AudioBuffer<float> wavBlock;
}

extern "C"
{
    // Begins a WAV of the given format; false when the writer takes no such format.
    EMSCRIPTEN_KEEPALIVE bool sayvel_wav_begin (double sampleRate, int numChannels, int bitsPerSample, bool floatingPoint)
    {
        writtenRuns.clear();
        auto* stream = new RunsStream();
        wavWriter = createWavWriter (stream, sampleRate, numChannels, bitsPerSample, floatingPoint);

        if (wavWriter == nullptr)
        {
            delete stream;
            return false;
        }

        wavBlock.setSize (numChannels, wavBlockSize);
        return true;
    }

    EMSCRIPTEN_KEEPALIVE int sayvel_wav_block_size() { return wavBlockSize; }
    EMSCRIPTEN_KEEPALIVE float* sayvel_wav_channel (int channel) { return wavBlock.getWritePointer (channel); }

    EMSCRIPTEN_KEEPALIVE bool sayvel_wav_write (int numSamples)
    {
        return wavWriter != nullptr && numSamples >= 0 && numSamples <= wavBlockSize
               && wavWriter->writeFromFloatArrays (wavBlock.getArrayOfReadPointers(), wavBlock.getNumChannels(), numSamples);
    }

    // Completes the header, which comes as the last run.
    EMSCRIPTEN_KEEPALIVE void sayvel_wav_end()
    {
        wavWriter.reset();
        wavBlock.setSize (0, 0);
    }

    EMSCRIPTEN_KEEPALIVE int sayvel_wav_run_count() { return (int) writtenRuns.size(); }
    EMSCRIPTEN_KEEPALIVE double sayvel_wav_run_position (int index) { return (double) writtenRuns[(size_t) index].position; }
    EMSCRIPTEN_KEEPALIVE int sayvel_wav_run_size (int index) { return (int) writtenRuns[(size_t) index].bytes.getSize(); }
    EMSCRIPTEN_KEEPALIVE const void* sayvel_wav_run_bytes (int index) { return writtenRuns[(size_t) index].bytes.getData(); }
    EMSCRIPTEN_KEEPALIVE void sayvel_wav_take_runs() { writtenRuns.clear(); }
}
