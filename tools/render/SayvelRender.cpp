// sayvel-render: plays a WAV file, or a plucked guitar phrase of its own, through the
// Sayvel processor, writes what comes out and prints every word as the plug-in
// publishes it. It builds the plug-in's own classes, so it hears what a host would.
#include "DemoPhrase.h"
#include "EngineProbe.h"
#include "Timeline.h"
#include "ToolOptions.h"
#include "TranscriptFormats.h"
#include "WavInput.h"
#include "WavWriter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace
{
    // After the block that ends on host sample blockEnd: the note being measured and the
    // word that began in the block, all the transcript needs of the engine. Only that new
    // word's clip end is worked out.
    EngineObservation observeEngine (const Sayvel& sayvel, juce::int64 blockEnd, EngineProbe::WordReader& words)
    {
        EngineObservation seen;

        if (EngineProbe::isMeasuring (sayvel))
            seen.measuredSamples = EngineProbe::measuredSamples (sayvel);

        if (const auto word = words.next (sayvel, blockEnd))
            seen.newWord = EngineObservation::Word { word->wordIndex, word->startSample,
                                                     EngineProbe::clipEndSample (sayvel, word->slot, blockEnd), word->noteMs };

        return seen;
    }

    // The longest block that cannot miss a word, in whole ms.
    const int holdMs = juce::roundToInt (EngineConstants::holdSeconds * 1000.0);

    // Ctrl-C ends the render through the same path as an error, so no file is left.
    volatile std::sig_atomic_t interrupted = 0;

    struct Options
    {
        bool demo = false;
        juce::File input, output, plot;  // output and plot: none when left empty
        juce::File json, labels, captions;  // none when left empty
        bool jsonToStandardOutput = false;
        bool labelNotes = false;
        KnobValues parameterValues;
        int blockSize = 512;
        bool blockSizeGiven = false;
        std::optional<juce::int64> seed;
        bool monoOutput = false;
    };

    void printUsage (Sayvel& sayvel)
    {
        juce::String text;
        text << "usage: sayvel-render [options] [IN.wav] [OUT.wav]\n\n"
                "Plays IN.wav through Sayvel and writes OUT.wav: IN's length plus a "
             << juce::String (sayvel.getTailLengthSeconds()) << " s tail, at\n"
                "IN's sample rate and channel count (a mono IN gives a stereo OUT unless --mono).\n"
                "Prints each word as it is spoken: the end of the block in which it began, the\n"
                "note's length, its length class and the word. Without IN.wav it renders a\n"
                "built-in plucked guitar phrase; without OUT.wav no audio is written.\n\noptions:\n"
             << knobUsage (sayvel)
             << "  --block N           samples per block (default " << Options().blockSize << "; at most "
             << holdMs << " ms, so that no word is missed)\n"
                "  --seed N            seeds the word choice: the same words on every run\n"
                "  --mono              a mono OUT.wav from a mono IN.wav\n"
                "  --plot PLOT.png     draws a timeline of the render\n"
                "  --json FILE         writes the notes and words as JSON (- for standard output,\n"
                "                      which moves the word lines to standard error)\n"
                "  --labels FILE       writes the words as an Audacity label track\n"
                "  --labels-notes      puts the notes on the label track too\n"
                "  --captions FILE     writes the words as captions: FILE.vtt (WebVTT) or FILE.srt (SubRip)\n"
                "  --demo              renders the built-in phrase; the one file name given is OUT.wav\n"
                "  -h, --help          shows this text\n";
        std::fputs (text.toRawUTF8(), stdout);
    }

    // The same path spelled otherwise, a symbolic link or a hard link: one file.
    // Paths that do not exist yet are compared as they would resolve.
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        namespace fs = std::filesystem;
        const fs::path pathA (a.getFullPathName().toStdString()), pathB (b.getFullPathName().toStdString());
        std::error_code errorA, errorB;

        if (fs::equivalent (pathA, pathB, errorA))
            return true;

        const auto resolvedA = fs::weakly_canonical (pathA, errorA), resolvedB = fs::weakly_canonical (pathB, errorB);
        return ! errorA && ! errorB && resolvedA == resolvedB;
    }

    // Returns nothing when the usage text was asked for, after printing it.
    std::optional<Options> parseOptions (Sayvel& sayvel, const juce::StringArray& args)
    {
        juce::StringArray files;
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        auto parsed = readOptions<Options> (sayvel, args, printUsage, [&] (Options& options, const juce::String& arg, const auto& value)
        {
            if (arg == "--block")
            {
                const auto blockSize = parseInteger (arg, value());

                if (blockSize < 1 || blockSize > 65536)
                    fail ("--block " + juce::String (blockSize) + " is out of range: 1 to 65536 samples");

                options.blockSize = (int) blockSize;
                options.blockSizeGiven = true;
            }
            else if (arg == "--seed")       options.seed = parseInteger (arg, value());
            else if (arg == "--plot")       options.plot = cwd.getChildFile (value());
            else if (arg == "--json")
            {
                const auto file = value();
                options.jsonToStandardOutput = file == "-";
                options.json = options.jsonToStandardOutput ? juce::File() : cwd.getChildFile (file);
            }
            else if (arg == "--labels")       options.labels = cwd.getChildFile (value());
            else if (arg == "--labels-notes") options.labelNotes = true;
            else if (arg == "--captions")     options.captions = cwd.getChildFile (value());
            else if (arg == "--mono")         options.monoOutput = true;
            else if (arg == "--demo")         options.demo = true;
            else if (arg.startsWith ("-") && arg.length() > 1)
                fail ("unknown option " + arg + " (--help lists them)");
            else
                files.add (arg);
        });

        if (! parsed.has_value())
            return std::nullopt;

        auto& options = *parsed;
        options.demo = options.demo || files.isEmpty();

        if (files.size() > (options.demo ? 1 : 2))
            fail (options.demo ? "--demo takes only OUT.wav, not '" + files[0] + "' and '" + files[1] + "'"
                               : "too many file names: '" + files[2] + "' (IN.wav and OUT.wav at most)");

        if (! options.demo)
            options.input = cwd.getChildFile (files[0]);

        if (const auto outputIndex = options.demo ? 0 : 1; outputIndex < files.size())
            options.output = cwd.getChildFile (files[outputIndex]);

        if (options.labelNotes && options.labels == juce::File())
            fail ("--labels-notes needs --labels FILE");

        if (options.captions != juce::File() && ! captionFormatFor (options.captions).has_value())
            fail ("--captions " + options.captions.getFullPathName() + ": name it FILE.vtt (WebVTT) or FILE.srt (SubRip)");

        // Checked before anything is written: the render would replace its own input,
        // or one output another.
        const std::pair<const char*, juce::File> written[] { { "OUT.wav", options.output }, { "--plot", options.plot }, { "--json", options.json },
                                                             { "--labels", options.labels }, { "--captions", options.captions } };

        for (auto file = std::begin (written); file != std::end (written); ++file)
        {
            if (file->second == juce::File())
                continue;

            if (! options.demo && isSameFile (file->second, options.input))
                fail ("cannot write " + file->second.getFullPathName() + ": it is the input file " + options.input.getFullPathName());

            for (auto earlier = std::begin (written); earlier != file; ++earlier)
                if (earlier->second != juce::File() && isSameFile (file->second, earlier->second))
                    fail ("cannot write " + file->second.getFullPathName() + ": " + file->first + " and " + earlier->first + " are the same file");
        }

        return parsed;
    }

    // The demo phrase goes through the same reader as a file does, as a 24-bit WAV in memory.
    std::unique_ptr<juce::AudioFormatReader> openDemoPhrase()
    {
        juce::MemoryBlock wav;
        {
            const auto phrase = makeDemoPhrase();
            const auto writer = createWavWriter (new juce::MemoryOutputStream (wav, false), demoSampleRate, 1, 24, false);
            writer->writeFromAudioSampleBuffer (phrase, 0, phrase.getNumSamples());
        }
        return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (wav, true), true));
    }

    std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file)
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

    // A file that only appears, whole, once everything has been written: until then
    // its data goes to a temporary file beside it, which is deleted on any failure.
    struct PendingFile
    {
        explicit PendingFile (const juce::File& target) : temporary (target)
        {
            const auto folder = target.getParentDirectory();

            if (! folder.isDirectory())
                fail ("cannot write " + target.getFullPathName() + ": folder " + folder.getFullPathName() + " does not exist");

            if (! folder.hasWriteAccess())
                fail ("cannot write " + target.getFullPathName() + ": no permission to write in folder " + folder.getFullPathName());

            stream = temporary.getFile().createOutputStream();

            if (stream == nullptr || stream->failedToOpen())
                fail ("cannot write " + target.getFullPathName());
        }

        void write (const juce::String& text)
        {
            if (! stream->writeText (text, false, false, nullptr))
                fail ("cannot write " + temporary.getTargetFile().getFullPathName());
        }

        void close()
        {
            if (stream == nullptr)
                return;

            stream->flush();

            if (stream->getStatus().failed())
                fail ("cannot write " + temporary.getTargetFile().getFullPathName() + ": " + stream->getStatus().getErrorMessage());

            stream.reset();
        }

        juce::TemporaryFile temporary;
        std::unique_ptr<juce::FileOutputStream> stream;
    };

    // Renames the finished files into place, all of them or none: each file it replaces
    // is first moved aside, and when one rename fails, the files already placed are
    // taken back and the previous ones restored. The previous files are deleted once
    // all are in place.
    void commitAll (const std::vector<PendingFile*>& files)
    {
        for (auto* file : files)
            file->close();

        const auto moved = [] (const juce::File& from, const juce::File& to)
        {
            return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
        };

        std::vector<juce::File> previous;  // where each replaced file was moved, or nothing

        for (auto* file : files)
        {
            const auto& target = file->temporary.getTargetFile();
            const auto& aside = previous.emplace_back (target.existsAsFile() ? target.getSiblingFile ("." + target.getFileName() + ".previous")
                                                                                     .getNonexistentSibling (false)
                                                                             : juce::File());

            if ((aside == juce::File() || moved (target, aside)) && moved (file->temporary.getFile(), target))
                continue;

            const juce::String error (std::strerror (errno));

            for (size_t i = previous.size(); i-- > 0;)
            {
                const auto& placed = files[i]->temporary.getTargetFile();

                if (previous[i].existsAsFile())
                    moved (previous[i], placed);
                else if (i + 1 < previous.size())
                    placed.deleteFile();
            }

            fail ("cannot write " + target.getFullPathName() + ": " + error + "; every output file is left as it was");
        }

        for (const auto& aside : previous)
            if (aside != juce::File())
                aside.deleteFile();
    }

    // A bar on stderr while long files render, only when a person is watching.
    class ProgressBar
    {
    public:
        explicit ProgressBar (bool wanted) : shown (wanted && isatty (STDERR_FILENO)) {}

        void update (double fraction)
        {
            const auto percent = juce::roundToInt (fraction * 100.0);

            if (! shown || percent == lastPercent)
                return;

            lastPercent = percent;
            const auto filled = percent * 40 / 100;
            std::fprintf (stderr, "\rrendering [%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                          juce::String::repeatedString ("-", 40 - filled).toRawUTF8(), percent);
            std::fflush (stderr);
        }

        // Clears the bar so that a word can take its line; the next update redraws it.
        void clear()
        {
            if (shown && lastPercent >= 0)
                std::fputs ("\r\033[K", stderr);

            lastPercent = -1;
        }

    private:
        const bool shown;
        int lastPercent = -1;
    };

    juce::String describeOutput (double seconds, double rate, int channels, int bitsPerSample, bool floatingPoint)
    {
        return juce::String (seconds, 2) + " s, " + juce::String (juce::roundToInt (rate)) + " Hz, "
               + (channels == 1 ? "mono" : "stereo") + ", " + juce::String (bitsPerSample) + "-bit"
               + (floatingPoint ? " float" : "");
    }

    // "a", "a and b", "a, b and c"
    juce::String listInWords (const juce::StringArray& items)
    {
        const auto last = items.size() - 1;
        return last < 1 ? items.joinIntoString ({}) : items.joinIntoString (", ", 0, last) + " and " + items[last];
    }

    int run (Sayvel& sayvel, const Options& options)
    {
        const auto reader = options.demo ? openDemoPhrase() : openInput (options.input);
        const auto inputName = options.demo ? juce::String ("demo phrase") : options.input.getFileName();
        const auto inputChannels = (int) reader->numChannels;

        if (options.monoOutput && inputChannels != 1)
            fail ("--mono needs a mono input; " + options.input.getFullPathName() + " is stereo");

        const auto outputChannels = options.monoOutput ? 1 : 2;

        // Every file is opened before the render, so that a bad path fails at once.
        std::optional<PendingFile> wavFile, plotFile;
        std::unique_ptr<juce::AudioFormatWriter> writer;

        if (options.output != juce::File())
        {
            wavFile.emplace (options.output);
            writer = createWavWriter (wavFile->stream.get(), reader->sampleRate, outputChannels, (int) reader->bitsPerSample, reader->usesFloatingPointData);

            if (writer == nullptr)
                fail ("cannot write " + options.output.getFullPathName() + ": no WAV writer for "
                      + juce::String (reader->bitsPerSample) + "-bit samples at " + juce::String (reader->sampleRate) + " Hz");

            wavFile->stream.release();  // the writer owns it now
        }

        if (options.plot != juce::File())
            plotFile.emplace (options.plot);

        setKnobs (sayvel, options.parameterValues);

        RenderedInput input { options.demo ? juce::String() : options.input.getFullPathName(), reader->sampleRate, inputChannels, reader->lengthInSamples, {} };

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

        std::list<TranscriptFile> transcriptFiles;
        const auto addTranscriptFile = [&] (const juce::File& file, Format format)
        {
            if (file != juce::File())
                transcriptFiles.emplace_back (file, std::move (format));
        };

        const auto json = [&input] (const Transcript& t) { return transcriptAsJson (t, input); };
        addTranscriptFile (options.json, json);
        addTranscriptFile (options.labels, [&] (const Transcript& t) { return transcriptAsLabels (t, options.labelNotes); });
        addTranscriptFile (options.captions, [format = captionFormatFor (options.captions)] (const Transcript& t) { return transcriptAsCaptions (t, *format); });

        if (options.seed.has_value())
            EngineProbe::seedChooser (sayvel, *options.seed);

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (outputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());

        if (! sayvel.setBusesLayout (layout))
            fail ("the processor refused " + layout.getMainInputChannelSet().getDescription() + " in, "
                  + layout.getMainOutputChannelSet().getDescription() + " out");

        const auto rate = reader->sampleRate;
        sayvel.setRateAndBufferSizeDetails (rate, options.blockSize);
        sayvel.prepareToPlay (rate, options.blockSize);

        // At most one note can end within holdSamples samples, so polling after blocks no
        // longer than that sees every word.
        const auto holdSamples = EngineProbe::timing (sayvel).detector.holdSamples;
        const auto blockSize = juce::jmin (options.blockSize, holdSamples);

        if (options.blockSizeGiven && blockSize < options.blockSize)
            std::fprintf (stderr, "sayvel-render: --block %d is longer than %d ms at %g Hz; using %d samples\n",
                          options.blockSize, holdMs, rate, blockSize);

        const auto inputLength = reader->lengthInSamples;
        const auto totalLength = inputLength + juce::roundToInt (sayvel.getTailLengthSeconds() * rate);
        Timeline timeline (totalLength, rate);
        ProgressBar progress (inputLength > (juce::int64) (5.0 * rate));
        TranscriptRecorder recorder (rate, holdSamples);
        EngineProbe::WordReader wordReader;
        auto* const wordLines = options.jsonToStandardOutput ? stderr : stdout;  // standard output holds the JSON

        juce::AudioBuffer<float> buffer (juce::jmax (inputChannels, outputChannels), blockSize);
        juce::MidiBuffer midi;

        for (juce::int64 position = 0; position < totalLength;)
        {
            const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, totalLength - position);
            buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
            reader->read (&buffer, 0, numSamples, position, true, true);  // zeros past the end: the tail
            timeline.addInput (buffer.getReadPointer (0), position, numSamples);

            sayvel.processBlock (buffer, midi);

            timeline.addOutput (buffer.getReadPointer (0), position, numSamples);
            position += numSamples;
            const auto seconds = (double) position / rate;
            timeline.addEnvelope (seconds, EngineProbe::envelope (sayvel));

            if (interrupted != 0)
                fail ("interrupted");

            if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
                fail ("cannot write " + options.output.getFullPathName() + " (disk full?)");

            if (const auto* word = recorder.addBlock (position, numSamples, observeEngine (sayvel, position, wordReader)))
            {
                progress.clear();
                std::fputs (wordLine (recorder.record().secondsAt (word->seenSample), recorder.record().noteOf (*word).lengthMs, word->wordIndex).toRawUTF8(), wordLines);
                std::fflush (wordLines);
            }

            progress.update ((double) position / (double) totalLength);
        }

        progress.clear();
        writer.reset();  // completes the WAV header
        const auto transcript = recorder.finish (totalLength);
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

        for (auto* file : { wavFile ? &*wavFile : nullptr, plotFile ? &*plotFile : nullptr })
            if (file != nullptr)
                finished.push_back (file);

        for (auto& transcriptFile : transcriptFiles)
            finished.push_back (&transcriptFile.file);

        commitAll (finished);

        if (options.jsonToStandardOutput && (std::fputs (json (transcript).toRawUTF8(), stdout) < 0 || std::fflush (stdout) != 0))
            fail ("cannot write the JSON to standard output");

        if (options.jsonToStandardOutput)
            written.add ("the JSON to standard output");

        std::fprintf (stderr, "sayvel-render: %s: %d words; %s\n", inputName.toRawUTF8(), (int) words.size(),
                      written.isEmpty() ? "nothing written (no OUT.wav given)" : ("wrote " + listInWords (written)).toRawUTF8());
        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI gui;  // fonts and images for the plot

    for (auto signal : { SIGINT, SIGTERM })
        std::signal (signal, [] (int) { interrupted = 1; });

    return runTool ("sayvel-render", argc, argv, 1, parseOptions, run);
}
