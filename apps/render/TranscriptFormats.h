#pragma once

#include "Parameters.h"
#include "Transcript.h"

#include <juce_core/juce_core.h>

// The transcript of a render as other programs read it: JSON, an Audacity label
// track, and WebVTT or SubRip captions. Each is made whole, as text.
namespace
{
    // What the render played, for the JSON document.
    struct RenderedInput
    {
        juce::String file;  // the full path; empty for the built-in phrase
        double sampleRate;
        int channels;
        juce::int64 frames;
        std::array<double, Parameter::count> knobs;  // in their own units, as the host shows them
    };

    // Raised whenever the document's layout changes in a way a reader must know of.
    constexpr int transcriptFormatVersion = 1;

    inline juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());

        for (const auto& [name, value] : properties)
            object->setProperty (name, value);

        return object.get();
    }

    inline juce::String transcriptAsJson (const Transcript& transcript, const RenderedInput& input)
    {
        juce::Array<juce::var> notes, words;
        auto knobs = jsonObject ({});

        for (size_t i = 0; i < parameterTable.size(); ++i)
            knobs.getDynamicObject()->setProperty (parameterTable[i].id, input.knobs[i]);

        for (const auto& note : transcript.notes)
            notes.add (jsonObject ({ { "start_sample", note.startSample },
                                     { "end_sample", note.endSample },
                                     { "start_seconds", transcript.secondsAt (note.startSample) },
                                     { "end_seconds", transcript.secondsAt (note.endSample) },
                                     { "length_ms", note.lengthMs },
                                     { "class", lengthClassNames[(size_t) note.lengthClass] },
                                     { "word", (int) note.word } }));

        for (const auto& word : transcript.words)
            words.add (jsonObject ({ { "text", word.entry().text },
                                     { "class", lengthClassNames[(size_t) word.entry().lengthClass] },
                                     { "start_sample", word.startSample },
                                     { "end_sample", word.endSample },
                                     { "start_seconds", transcript.secondsAt (word.startSample) },
                                     { "end_seconds", transcript.secondsAt (word.endSample) },
                                     { "note", (int) word.note } }));

        const auto document = jsonObject ({ { "format", transcriptFormatVersion },
                                            { "input", jsonObject ({ { "file", input.file.isEmpty() ? juce::var() : juce::var (input.file) },
                                                                     { "sample_rate", input.sampleRate },
                                                                     { "channels", input.channels },
                                                                     { "frames", input.frames } }) },
                                            { "knobs", knobs },
                                            { "notes", notes },
                                            { "words", words } });
        return juce::JSON::toString (document, juce::JSON::FormatOptions{}.withEncoding (juce::JSON::Encoding::utf8)) + "\n";
    }

    // Tab-separated start, end and label in seconds, which Audacity imports as a label
    // track: each word over the time it sounds, and with notes each note as a region.
    inline juce::String transcriptAsLabels (const Transcript& transcript, bool withNotes)
    {
        juce::String text;
        const auto addLabel = [&] (juce::int64 start, juce::int64 end, const juce::String& label)
        {
            text << juce::String (transcript.secondsAt (start), 6) << "\t" << juce::String (transcript.secondsAt (end), 6) << "\t" << label << "\n";
        };

        for (const auto& word : transcript.words)
        {
            // A note ends before the word that answers it starts.
            if (withNotes)
            {
                const auto& note = transcript.notes[word.note];
                addLabel (note.startSample, note.endSample,
                          juce::String (lengthClassNames[(size_t) note.lengthClass]) + " note, " + juce::String (note.lengthMs) + " ms");
            }

            addLabel (word.startSample, word.endSample, word.entry().text);
        }

        return text;
    }

    enum class CaptionFormat { webVtt, subRip };

    // WebVTT or SubRip by the file's extension; nothing for any other.
    inline std::optional<CaptionFormat> captionFormatFor (const juce::File& file)
    {
        if (file.hasFileExtension ("vtt")) return CaptionFormat::webVtt;
        if (file.hasFileExtension ("srt")) return CaptionFormat::subRip;
        return std::nullopt;
    }

    // Each word a cue over the time it sounds. A word ends where the next begins at
    // the latest, and both are rounded alike, so cues never overlap.
    inline juce::String transcriptAsCaptions (const Transcript& transcript, CaptionFormat format)
    {
        const auto webVtt = format == CaptionFormat::webVtt;
        const auto timestamp = [&] (juce::int64 sample)
        {
            const auto ms = juce::roundToInt (transcript.secondsAt (sample) * 1000.0);
            return juce::String::formatted ("%02d:%02d:%02d%c%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, webVtt ? '.' : ',', ms % 1000);
        };

        juce::String text (webVtt ? "WEBVTT\n\n" : "");
        int cue = 0;

        for (const auto& word : transcript.words)
        {
            const juce::String words (word.entry().text);

            if (! webVtt)
                text << ++cue << "\n";

            text << timestamp (word.startSample) << " --> " << timestamp (word.endSample) << "\n"
                 << (webVtt ? words.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;") : words) << "\n\n";
        }

        return text;
    }
}
