// sayvel-render: plays a WAV file, or a plucked guitar phrase of its own, through the
// Sayvel processor, writes what comes out and prints every word as the plug-in
// publishes it. It builds the plug-in's own classes, so it hears what a host would.
#include "DemoPhrase.h"
#include "PendingFile.h"
#include "RenderLoop.h"
#include "RenderOptions.h"
#include "WavInput.h"
#include "WavWriter.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <list>
#include <optional>
#include <unistd.h>

namespace
{
    // Ctrl-C ends the render through the same path as an error, so no file is left.
    volatile std::sig_atomic_t interrupted = 0;

    // The demo phrase goes through the same reader as a file does, as a 24-bit WAV in memory.
    std::unique_ptr<juce::AudioFormatReader> openDemoPhrase()
    {
        // Reading the phrase back as a WAV gives the demo the same reader type as a file, so the
        // rest of run needs no separate path for its rate, channels and length.
        juce::MemoryBlock wav;
        {
            // The inner scope matters: the writer completes the header, and its stream settles the
            // size of wav, only when they are destroyed, which has to happen before wav is read.
            const auto phrase = makeDemoPhrase();
            const auto writer = createWavWriter (new juce::MemoryOutputStream (wav, false), demoSampleRate, 1, 24, false);
            writer->writeFromAudioSampleBuffer (phrase, 0, phrase.getNumSamples());
        }
        // The input stream keeps its own copy of the bytes, because wav is gone once this function
        // returns while the reader lives on.
        return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (wav, true), true));
    }

    // Opens a WAV file and refuses whatever the render can't take. Each check relies on fail not
    // returning, since the next step uses what was just checked.
    std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file)
    {
        const auto name = file.getFullPathName();

        if (! file.existsAsFile())
            fail (name + ": no such file");

        std::unique_ptr<juce::InputStream> stream = file.createInputStream();

        if (stream == nullptr)
            fail (name + ": cannot be opened for reading");

        // The reader parses from the start of the file, so the stream is rewound after the search
        // for the data chunk.
        const auto data = findDataChunk (*stream);
        stream->setPosition (0);

        // The wrapper takes over the file stream and stands in its place, so the reader below is
        // built on the corrected header without knowing it.
        if (! data.isTrustworthy())
            stream = std::make_unique<CorrectedHeaderStream> (std::move (stream), data);

        // Ownership leaves stream here whatever happens: the reader keeps it, or, because of the
        // true, it is deleted when no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));

        if (reader == nullptr)
            fail (name + ": not a WAV file that can be read (PCM or 32-bit float)");

        // The header holds a 16-bit count, which the reader sign-extends.
        if (reader->numChannels < 1 || reader->numChannels > 2)
            fail (name + ": " + juce::String ((int) (juce::uint16) reader->numChannels) + " channels; Sayvel takes mono or stereo");

        // The output is written at the input's bit depth, so a depth that JUCE's WAV format
        // doesn't list is refused before any output is opened. It also keeps the frame size below
        // from being zero.
        if (! juce::WavAudioFormat().getPossibleBitDepths().contains ((int) reader->bitsPerSample))
            fail (name + ": unsupported format (" + juce::String (reader->bitsPerSample) + "-bit samples)");

        if (reader->sampleRate < lowestSampleRate || reader->sampleRate > highestSampleRate)
            fail (name + ": a sample rate of " + juce::String (juce::roundToInt (reader->sampleRate)) + " Hz; Sayvel takes "
                  + juce::String (lowestSampleRate) + " to " + juce::String (highestSampleRate) + " Hz");

        // The reader took its length from the header, so it is replaced by one counted from the
        // bytes present. With 1,000,003 bytes of 24-bit stereo, a frame is 2 * 24 / 8 = 6 bytes,
        // which gives 166,667 frames and drops the odd byte.
        if (! data.isTrustworthy())
        {
            // Whole frames, also past the 4 GB that a 32-bit data size can declare.
            reader->lengthInSamples = data.bytesInFile / (reader->numChannels * reader->bitsPerSample / 8);

            // With no whole frame there is nothing to announce, and the check below reports the
            // file instead.
            if (reader->lengthInSamples > 0)
                std::fprintf (stderr, "sayvel-render: %s: the header declares %lld bytes of samples%s and the file holds %lld; reading its %lld whole frames (%.2f s)\n",
                              name.toRawUTF8(), (long long) data.declaredBytes, data.declaresUnknownLength() ? " (a length its writer did not know)" : "",
                              (long long) data.bytesInFile, (long long) reader->lengthInSamples, (double) reader->lengthInSamples / reader->sampleRate);
        }

        if (reader->lengthInSamples < 1)
            fail (name + ": holds no whole sample frame");

        return reader;
    }

    // A bar on stderr while long files render, only when a person is watching.
    class ProgressBar
    {
    public:
        // When stderr is redirected to a file or pipe, the bar stays off, so no control characters
        // end up there.
        explicit ProgressBar (bool wanted) : shown (wanted && isatty (STDERR_FILENO)) {}

        void update (double fraction)
        {
            const auto percent = juce::roundToInt (fraction * 100.0);

            // Redraws only when the whole percentage changes, however short the blocks are: 47.6
            // and 48.3 both round to 48 and draw once.
            if (! shown || percent == lastPercent)
                return;

            lastPercent = percent;
            // The bar has 40 cells. At 37 percent, 37 * 40 / 100 gives 14 hashes, and the
            // remaining 26 are dashes, so its width is constant and each drawing covers the one
            // before.
            const auto filled = percent * 40 / 100;
            std::fprintf (stderr, "\rrendering [%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                          juce::String::repeatedString ("-", 40 - filled).toRawUTF8(), percent);
            std::fflush (stderr);
        }

        // Clears the bar so that a word can take its line; the next update redraws it.
        void clear()
        {
            // A percentage of zero or more means that a bar is on the line. The sequence returns
            // to the line's start and erases to its end.
            if (shown && lastPercent >= 0)
                std::fputs ("\r\033[K", stderr);

            lastPercent = -1;
        }

    private:
        const bool shown;
        // The percentage now on screen, or -1 when no bar is drawn; -1 equals no real percentage,
        // so the next update draws.
        int lastPercent = -1;
    };

    // Gives, for example, "3.50 s, 44100 Hz, stereo, 24-bit". Any count other than 1 is called
    // stereo, which holds because run passes only 1 or 2.
    juce::String describeOutput (double seconds, double rate, int channels, int bitsPerSample, bool floatingPoint)
    {
        return juce::String (seconds, 2) + " s, " + juce::String (juce::roundToInt (rate)) + " Hz, "
               + (channels == 1 ? "mono" : "stereo") + ", " + juce::String (bitsPerSample) + "-bit"
               + (floatingPoint ? " float" : "");
    }

    // "a", "a and b", "a, b and c"
    juce::String listInWords (const juce::StringArray& items)
    {
        // For three items last is 2: the first two are joined as "a, b" and the third follows
        // "and". Zero or one item has nothing to join and takes the short way out.
        const auto last = items.size() - 1;
        return last < 1 ? items.joinIntoString ({}) : items.joinIntoString (", ", 0, last) + " and " + items[last];
    }

    // Does one whole render. The order carries the guarantees: input and output files are opened
    // first, the processor is set up next, then the audio runs, and only when every file's content
    // has been written are they renamed into place.
    int run (Sayvel& sayvel, const Options& options)
    {
        const auto reader = options.demo ? openDemoPhrase() : openInput (options.input);
        const auto inputName = options.demo ? juce::String ("demo phrase") : options.input.getFileName();
        const auto inputChannels = (int) reader->numChannels;

        // The demo phrase has one channel and passes, so the message can count on an input file.
        if (options.monoOutput && inputChannels != 1)
            fail ("--mono needs a mono input; " + options.input.getFullPathName() + " is stereo");

        const auto outputChannels = options.monoOutput ? 1 : 2;

        // Every file is opened before the render, so that a bad path fails at once.
        std::optional<PendingFile> wavFile, plotFile;
        // Declared after wavFile so that it is destroyed first when a failure unwinds: the stream
        // it owns closes before the temporary file is deleted.
        std::unique_ptr<juce::AudioFormatWriter> writer;

        if (options.output != juce::File())
        {
            wavFile.emplace (options.output);
            writer = createWavWriter (wavFile->stream.get(), reader->sampleRate, outputChannels, (int) reader->bitsPerSample, reader->usesFloatingPointData);

            if (writer == nullptr)
                fail ("cannot write " + options.output.getFullPathName() + ": no WAV writer for "
                      + juce::String (reader->bitsPerSample) + "-bit samples at " + juce::String (reader->sampleRate) + " Hz");

            // With its stream released, wavFile has nothing left for PendingFile::close to do;
            // resetting the writer is what closes this file.
            wavFile->stream.release();  // the writer owns it now
        }

        if (options.plot != juce::File())
            plotFile.emplace (options.plot);

        setKnobs (sayvel, options.parameterValues);

        RenderedInput input { options.demo ? juce::String() : options.input.getFullPathName(), reader->sampleRate, inputChannels, reader->lengthInSamples, {} };

        // The values are read back as the processor displays them, after setKnobs, so the JSON,
        // the plot's title and its threshold report what is in effect rather than what was typed.
        for (size_t i = 0; i < input.knobs.size(); ++i)
            input.knobs[i] = parameter (sayvel, i).getCurrentValueAsText().getDoubleValue();

        // The transcript's files, each with the text it is to hold.
        using Format = std::function<juce::String (const Transcript&)>;

        struct TranscriptFile
        {
            TranscriptFile (const juce::File& target, Format f) : file (target), format (std::move (f)) {}

            PendingFile file;
            Format format;
        };

        // A list, because a PendingFile can't be copied or moved as a growing vector would need,
        // and because commitAll is later given pointers to these elements.
        std::list<TranscriptFile> transcriptFiles;
        // Constructing the entry opens its temporary file at once, while the format is called only
        // after the render. A file that wasn't asked for is skipped.
        const auto addTranscriptFile = [&] (const juce::File& file, Format format)
        {
            if (file != juce::File())
                transcriptFiles.emplace_back (file, std::move (format));
        };

        // Kept under a name because it serves both the JSON file and standard output.
        const auto json = [&input] (const Transcript& t) { return transcriptAsJson (t, input); };
        addTranscriptFile (options.json, json);
        addTranscriptFile (options.labels, [&] (const Transcript& t) { return transcriptAsLabels (t, options.labelNotes); });
        addTranscriptFile (options.captions, [format = captionFormatFor (options.captions)] (const Transcript& t) { return transcriptAsCaptions (t, *format); });

        if (options.seed.has_value())
            EngineProbe::seedChooser (sayvel, *options.seed);

        // Three layouts can arise: mono to stereo, stereo to stereo and, with --mono, mono to
        // mono. Stereo to mono was refused above.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (outputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());

        // The layout has to be settled before prepareToPlay, which prepares for the channels in
        // force.
        if (! sayvel.setBusesLayout (layout))
            fail ("the processor refused " + layout.getMainInputChannelSet().getDescription() + " in, "
                  + layout.getMainOutputChannelSet().getDescription() + " out");

        const auto rate = reader->sampleRate;
        sayvel.setRateAndBufferSizeDetails (rate, options.blockSize);
        sayvel.prepareToPlay (rate, options.blockSize);

        // At most one note can end within holdSamples samples, so looking after blocks no
        // longer than that sees every word.
        const auto holdSamples = EngineProbe::timing (sayvel).detector.holdSamples;
        // Blocks may be shorter than the size given to prepareToPlay, but not longer, so lowering
        // it here needs no second call. If the hold were 960 samples, a block size of 2048 would
        // become 960 and one of 512 would stay.
        const auto blockSize = juce::jmin (options.blockSize, holdSamples);

        // A default block size is shortened silently; only a size the user asked for is worth a
        // message.
        if (options.blockSizeGiven && blockSize < options.blockSize)
            std::fprintf (stderr, "sayvel-render: --block %d is longer than %d ms at %g Hz; using %d samples\n",
                          options.blockSize, holdMs, rate, blockSize);

        const auto inputLength = reader->lengthInSamples;
        // The render runs past the input by the processor's tail: 10 s at 48000 Hz with a tail of
        // 0.5 s makes 480000 + 24000 = 504000 samples.
        const auto totalLength = inputLength + juce::roundToInt (sayvel.getTailLengthSeconds() * rate);
        Timeline timeline (totalLength, rate);
        ProgressBar progress (inputLength > (juce::int64) (5.0 * rate));
        auto* const wordLines = options.jsonToStandardOutput ? stderr : stdout;  // standard output holds the JSON

        // JUCE processes in place, so one buffer has to hold the wider side: a mono input with
        // stereo output needs two channels.
        const auto transcript = renderBlocks (sayvel, *reader, juce::jmax (inputChannels, outputChannels), blockSize, totalLength, timeline,
                                              [&] (const juce::AudioBuffer<float>& output, juce::int64 position, const Transcript& soFar, const SpokenWord* word)
        {
            // The signal handler only sets the flag. Failing from here, in ordinary code, lets the
            // temporary files be cleaned up.
            if (interrupted != 0)
                fail ("interrupted");

            // Without an output file there is no writer, yet the render still runs for its words
            // and the other files.
            if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (output, 0, output.getNumSamples()))
                fail ("cannot write " + options.output.getFullPathName() + " (disk full?)");

            if (word != nullptr)
            {
                progress.clear();
                std::fputs (wordLine (soFar.secondsAt (word->seenSample), soFar.noteOf (*word).lengthMs, word->wordIndex).toRawUTF8(), wordLines);
                // Flushed at once so that words show as they come, even through a pipe, and before
                // the bar is drawn again on stderr.
                std::fflush (wordLines);
            }

            // The casts matter, as dividing the integers would give 0 until the very end.
            progress.update ((double) position / (double) totalLength);
        });

        progress.clear();
        // This has to come before commitAll, or the file would be renamed while its header and
        // last data were still outstanding.
        writer.reset();  // completes the WAV header
        const auto& words = transcript.words;
        juce::StringArray written;

        if (wavFile.has_value())
            written.add (options.output.getFullPathName() + " ("
                         + describeOutput ((double) totalLength / rate, rate, outputChannels, (int) reader->bitsPerSample, reader->usesFloatingPointData) + ")");

        if (plotFile.has_value())
        {
            const auto threshold = (float) input.knobs[Parameter::threshold];
            const auto title = "Sayvel: " + inputName + ", " + juce::String (juce::roundToInt (rate)) + " Hz, input "
                               + juce::String (input.knobs[Parameter::input], 1) + " dB, threshold " + juce::String (threshold, 1) + " dB, "
                               + juce::String ((int) words.size()) + " words";

            // The image goes to the pending file's stream, which commitAll flushes and checks
            // before any rename.
            if (! juce::PNGImageFormat().writeImageToStream (timeline.draw (title, threshold, transcript), *plotFile->stream))
                fail ("cannot write " + options.plot.getFullPathName());

            written.add (options.plot.getFullPathName());
        }

        for (auto& [file, format] : transcriptFiles)
        {
            file.write (format (transcript));
            written.add (file.temporary.getTargetFile().getFullPathName());
        }

        // The files appear only once all are complete.
        std::vector<PendingFile*> finished;

        // A file that wasn't requested yields a null pointer here and is left out.
        for (auto* file : { wavFile ? &*wavFile : nullptr, plotFile ? &*plotFile : nullptr })
            if (file != nullptr)
                finished.push_back (file);

        for (auto& transcriptFile : transcriptFiles)
            finished.push_back (&transcriptFile.file);

        commitAll (finished);

        // The text may only reach stdout's buffer in fputs, so the flush is checked too; a full
        // disk or closed pipe can show up only there.
        if (options.jsonToStandardOutput && (std::fputs (json (transcript).toRawUTF8(), stdout) < 0 || std::fflush (stdout) != 0))
            fail ("cannot write the JSON to standard output");

        if (options.jsonToStandardOutput)
            written.add ("the JSON to standard output");

        // The summary goes to stderr, so standard output carries nothing but the word lines or the
        // JSON.
        std::fprintf (stderr, "sayvel-render: %s: %d words; %s\n", inputName.toRawUTF8(), (int) words.size(),
                      written.isEmpty() ? "nothing written (no OUT.wav given)" : ("wrote " + listInWords (written)).toRawUTF8());
        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI gui;  // fonts and images for the plot

    // The handler does no more than set a sig_atomic_t, one of the few things a signal handler may
    // do. A signal that arrives while files are being opened is noticed once audio is rendered.
    for (auto signal : { SIGINT, SIGTERM })
        std::signal (signal, [] (int) { interrupted = 1; });

    return runTool ("sayvel-render", argc, argv, 1, parseOptions, run);
}
