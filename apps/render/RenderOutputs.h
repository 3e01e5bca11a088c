#pragma once

// The render's output files: opened before it starts, so that a bad path fails at
// once; each is written aside, and all appear together or none.
#include "RenderOptions.h"
#include "WavWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <vector>

namespace
{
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
    inline void commitAll (const std::vector<PendingFile*>& files)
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

    // The WAV, the plot and the transcript files that the options ask for.
    class RenderOutputs
    {
    public:
        // input: what the JSON says of the render, read when the transcripts are written.
        RenderOutputs (const Options& options, const juce::AudioFormatReader& reader, int outputChannels, const RenderedInput& input)
        {
            if (options.output != juce::File())
            {
                wav.emplace (options.output);
                writer = createWavWriter (wav->stream.get(), reader.sampleRate, outputChannels, (int) reader.bitsPerSample, reader.usesFloatingPointData);

                if (writer == nullptr)
                    fail ("cannot write " + options.output.getFullPathName() + ": no WAV writer for "
                          + juce::String (reader.bitsPerSample) + "-bit samples at " + juce::String (reader.sampleRate) + " Hz");

                wav->stream.release();  // the writer owns it now
            }

            if (options.plot != juce::File())
                plot.emplace (options.plot);

            addTranscriptFile (options.json, [&input] (const Transcript& t) { return transcriptAsJson (t, input); });
            addTranscriptFile (options.labels, [labelNotes = options.labelNotes] (const Transcript& t) { return transcriptAsLabels (t, labelNotes); });
            addTranscriptFile (options.captions, [format = captionFormatFor (options.captions)] (const Transcript& t) { return transcriptAsCaptions (t, *format); });
        }

        void writeBlock (const juce::AudioBuffer<float>& output)
        {
            if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (output, 0, output.getNumSamples()))
                fail ("cannot write " + wav->temporary.getTargetFile().getFullPathName() + " (disk full?)");
        }

        bool wantsPlot() const { return plot.has_value(); }

        // Completes every file and puts them all in place; returns their paths, in order.
        juce::StringArray commit (const Transcript& transcript, const juce::Image& plotImage)
        {
            writer.reset();  // completes the WAV header
            std::vector<PendingFile*> finished;

            for (auto* file : { wav ? &*wav : nullptr, plot ? &*plot : nullptr })
                if (file != nullptr)
                    finished.push_back (file);

            if (plot.has_value() && ! juce::PNGImageFormat().writeImageToStream (plotImage, *plot->stream))
                fail ("cannot write " + plot->temporary.getTargetFile().getFullPathName());

            for (auto& [file, format] : transcripts)
            {
                file.write (format (transcript));
                finished.push_back (&file);
            }

            commitAll (finished);
            juce::StringArray paths;

            for (const auto* file : finished)
                paths.add (file->temporary.getTargetFile().getFullPathName());

            return paths;
        }

    private:
        using Format = std::function<juce::String (const Transcript&)>;

        struct TranscriptFile
        {
            TranscriptFile (const juce::File& target, Format f) : file (target), format (std::move (f)) {}

            PendingFile file;
            Format format;
        };

        void addTranscriptFile (const juce::File& file, Format format)
        {
            if (file != juce::File())
                transcripts.emplace_back (file, std::move (format));
        }

        std::optional<PendingFile> wav, plot;
        std::unique_ptr<juce::AudioFormatWriter> writer;  // into wav
        std::list<TranscriptFile> transcripts;
    };
}
