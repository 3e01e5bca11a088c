/*
 * Turns the arguments into one checked set of choices for a render. While readOptions runs, a
 * callback fills an Options and collects the bare file names. Which name is input and which is
 * output is settled only afterwards, since --demo may stand anywhere among the arguments. The
 * paths are then compared with each other, so that a clash ends in fail before RenderOutputs
 * creates a file. Whatever was not asked for stays an empty juce::File or optional, and the later
 * steps skip it.
 */
#pragma once

// sayvel-render's command line: its options, their usage text and the checks made
// on them before anything is opened.
#include "ToolOptions.h"
#include "TranscriptFormats.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

namespace
{
    // The longest slice the processor plays, in whole ms: the hold.
    const int holdMs = juce::roundToInt (EngineConstants::holdSeconds * 1000.0);
    constexpr int longestBlockSize = 65536;

    struct Options
    {
        bool demo = false;
        juce::File input, output, plot;  // output and plot: none when left empty
        juce::File json, labels, captions;  // none when left empty
        // When set, json stays empty: RenderOutputs opens no file for it, and run prints the JSON
        // itself after the commit.
        bool jsonToStandardOutput = false;
        bool labelNotes = false;
        KnobValues parameterValues;
        int blockSize = 512;
        // Without a value, prepareProcessor leaves the word chooser unseeded.
        std::optional<juce::int64> seed;
        bool monoOutput = false;
    };

    // Needs the processor because the tail length and the knob lines are read from it. The block
    // limit and default come from the values parsing uses, so the text follows when they change:
    // now 1 to 65536, default 512.
    inline void printUsage (Sayvel& sayvel)
    {
        juce::String text;
        text << "usage: sayvel-render [options] [IN.wav] [OUT.wav]\n\n"
                "Plays IN.wav through Sayvel and writes OUT.wav: IN's length plus a "
             << juce::String (sayvel.getTailLengthSeconds()) << " s tail, at\n"
                "IN's sample rate and channel count (a mono IN gives a stereo OUT unless --mono).\n"
                "IN.wav is mono or stereo, at " << sampleRateRange() << ".\n"
                "Prints each word as it is spoken: the end of the block, or of its slice of at\n"
                "most " << holdMs << " ms, in which it began; the note's length, its length class and the\n"
                "word. Without IN.wav it renders a built-in plucked guitar phrase; without\n"
                "OUT.wav no audio is written.\n\noptions:\n"
             << knobUsage (sayvel)
             << "  --block N           samples per block, 1 to " << longestBlockSize << " (default " << Options().blockSize << ")\n"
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
    inline bool isSameFile (const juce::File& a, const juce::File& b)
    {
        namespace fs = std::filesystem;
        const fs::path pathA (a.getFullPathName().toStdString()), pathB (b.getFullPathName().toStdString());
        std::error_code errorA, errorB;

        // Passing an error_code keeps this from throwing when a path does not exist, as is usual
        // for an output. The error is not looked at: any result but true goes on to the comparison
        // below.
        if (fs::equivalent (pathA, pathB, errorA))
            return true;

        // Resolves the part of each path that exists and normalises the rest, so a new file named
        // through a linked folder matches the same name in the real folder. Success clears the
        // codes left by the call above.
        const auto resolvedA = fs::weakly_canonical (pathA, errorA), resolvedB = fs::weakly_canonical (pathB, errorB);
        return ! errorA && ! errorB && resolvedA == resolvedB;
    }

    // Returns nothing when the usage text was asked for, after printing it.
    inline std::optional<Options> parseOptions (Sayvel& sayvel, const juce::StringArray& args)
    {
        // In the order given. A lone "-" lands here too, as only longer arguments with a leading
        // dash are taken for options.
        juce::StringArray files;
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        auto parsed = readOptions<Options> (sayvel, args, printUsage, [&] (Options& options, const juce::String& arg, const auto& value)
        {
            if (arg == "--block")
            {
                const auto blockSize = parseInteger (arg, value());

                // Checked before the cast to int, so a huge number is refused instead of wrapping
                // into range. A block of 0 would keep the loop in renderBlocks from ever
                // advancing.
                if (blockSize < 1 || blockSize > longestBlockSize)
                    fail ("--block " + juce::String (blockSize) + " is out of range: 1 to " + juce::String (longestBlockSize) + " samples");

                options.blockSize = (int) blockSize;
            }
            else if (arg == "--seed")       options.seed = parseInteger (arg, value());
            else if (arg == "--plot")       options.plot = cwd.getChildFile (value());
            else if (arg == "--json")
            {
                // Both JSON fields are set each time, so the last --json wins: "--json - --json
                // a.json" writes only the file.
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
        // Must come before the names are handed out: past this line, a render that is not the demo
        // has at least one name, so files[0] exists.
        options.demo = options.demo || files.isEmpty();

        if (files.size() > (options.demo ? 1 : 2))
            fail (options.demo ? "--demo takes only OUT.wav, not '" + files[0] + "' and '" + files[1] + "'"
                               : "too many file names: '" + files[2] + "' (IN.wav and OUT.wav at most)");

        if (! options.demo)
            options.input = cwd.getChildFile (files[0]);

        // With --demo the single name is the output. Otherwise it is the second: for "in.wav"
        // alone the index 1 is not below the size 1, and output stays empty.
        if (const auto outputIndex = options.demo ? 0 : 1; outputIndex < files.size())
            options.output = cwd.getChildFile (files[outputIndex]);

        if (options.labelNotes && options.labels == juce::File())
            fail ("--labels-notes needs --labels FILE");

        // RenderOutputs dereferences the format without testing it, and relies on this check.
        if (options.captions != juce::File() && ! captionFormatFor (options.captions).has_value())
            fail ("--captions " + options.captions.getFullPathName() + ": name it FILE.vtt (WebVTT) or FILE.srt (SubRip)");

        // Checked before anything is written: the render would replace its own input,
        // or one output another.
        const std::pair<const char*, juce::File> written[] { { "OUT.wav", options.output }, { "--plot", options.plot }, { "--json", options.json },
                                                             { "--labels", options.labels }, { "--captions", options.captions } };

        for (auto file = std::begin (written); file != std::end (written); ++file)
        {
            // Two outputs that were not asked for do not clash. JSON bound for standard output is
            // passed over here as well.
            if (file->second == juce::File())
                continue;

            if (! options.demo && isSameFile (file->second, options.input))
                fail ("cannot write " + file->second.getFullPathName() + ": it is the input file " + options.input.getFullPathName());

            // Looking only at earlier entries compares each pair once and no file with itself. If
            // OUT.wav and --plot both name x.wav, the plot's turn finds it and the message reads
            // "--plot and OUT.wav are the same file".
            for (auto earlier = std::begin (written); earlier != file; ++earlier)
                if (earlier->second != juce::File() && isSameFile (file->second, earlier->second))
                    fail ("cannot write " + file->second.getFullPathName() + ": " + file->first + " and " + earlier->first + " are the same file");
        }

        return parsed;
    }
}
