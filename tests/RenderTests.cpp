// Runs the built sayvel-render as a user would and checks what it prints and writes.
#include "BinaryData.h"
#include "DemoPhrase.h"
#include "EngineProbe.h"
#include "RenderLoop.h"
#include "WavFixtures.h"
#include "WavWriter.h"
#include "WordBank.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // What one run of the tool leaves behind. An exitCode of -1 marks a process that could not be
    // started; output then holds the reason instead of anything the tool printed.
    struct Result
    {
        int exitCode;
        juce::String output;  // stdout or stderr, as asked
    };

    // runAs: a command that runs the render as another user, or nothing.
    Result runRender (const juce::StringArray& args, int stream, const juce::StringArray& runAs = {})
    {
        // The runAs words go first, so the process started is the wrapper, with the render and its
        // arguments as the wrapper's own arguments. With an empty runAs, command[0] is the render
        // itself.
        juce::StringArray command (runAs);
        command.add (SAYVEL_RENDER);
        command.addArray (args);
        juce::ChildProcess process;

        // stream is a ChildProcess flag, wantStdOut or wantStdErr, and just the stream asked for
        // is captured. Tests that parse words ask for the first, tests that look for messages ask
        // for the second.
        if (! process.start (command, stream))
            return { -1, "could not start " + command[0] };

        // The output is read to its end before the wait. In the other order, a child that had
        // filled its pipe would block on writing while this process waited for it to finish, until
        // the 60 s ran out.
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return { (int) process.getExitCode(), output };
    }

    // One line of the printed log. seconds has the two decimals of the printed text, so a
    // comparison with an exact time must allow 0.005 s for rounding; noteMs is the note's length
    // in whole milliseconds, not the word's.
    struct PrintedWord
    {
        double seconds;
        int noteMs;
        juce::String lengthClass, text;
    };

    // Lines of the form "    0.49 s    145 ms  short   cat".
    std::vector<PrintedWord> parseWords (const juce::String& stdOut)
    {
        std::vector<PrintedWord> words;

        // trimEnd drops the last line break, which would otherwise yield an empty line and be
        // reported as malformed. Empty output gives no lines and so an empty vector, with no
        // failure.
        for (const auto& line : juce::StringArray::fromLines (stdOut.trimEnd()))
        {
            // Columns are padded with several spaces, and each extra space yields an empty token.
            // Once those are removed, the line "0.49 s 145 ms short cat" has exactly six tokens:
            // the time at 0, the length at 2, the class at 4 and the word at 5.
            auto tokens = juce::StringArray::fromTokens (line, false);
            tokens.removeEmptyStrings();

            // A line of another form fails the test but does not stop the parsing, so the
            // remaining words are still returned. Callers check the number of words before they
            // index into them.
            if (tokens.size() == 6 && tokens[1] == "s" && tokens[3] == "ms")
                words.push_back ({ tokens[0].getDoubleValue(), tokens[2].getIntValue(), tokens[4], tokens[5] });
            else
                ADD_FAILURE() << "not a word line: '" << line << "'";
        }

        return words;
    }

    // 32 bits are float unless told otherwise.
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample, bool floats = true)
    {
        // The ASSERT macros return from this helper alone, which is why it returns void. After a
        // failure here the calling test is marked as failed but runs on.
        ASSERT_TRUE (file.deleteFile());  // a FileOutputStream would append
        // release() gives up ownership of the stream, which passes to createWavWriter. Since
        // floats defaults to true, the format is also tied to 32 bits: a call for 16 or 24 bits
        // that leaves floats out gets integers.
        const auto writer = createWavWriter (file.createOutputStream().release(), sampleRate, audio.getNumChannels(), bitsPerSample,
                                             bitsPerSample == 32 && floats);
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // A tone per channel, far below the default threshold of -42 dB: no note begins.
    juce::AudioBuffer<float> quietTones (int numChannels, int numSamples, double sampleRate, float amplitude)
    {
        juce::AudioBuffer<float> audio (numChannels, numSamples);

        // Channel c carries 220 * (c + 1) Hz, so channel 0 has 220 Hz and channel 1 has 440 Hz.
        // Channels that were swapped or mixed would therefore differ from what a test expects. An
        // amplitude of 0.002 is about -54 dB and 0.003 about -50 dB.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                audio.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (c + 1) * i / sampleRate));

        return audio;
    }

    // Gives each test a folder of its own, made before the test body and removed after it.
    // GoogleTest builds a new fixture object for each test while that test is the current one, so
    // folder can take the test's name when it is initialised.
    class RenderTest : public ::testing::Test
    {
    protected:
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works
        // in a folder that could not be created.
        void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
        // Symbolic links are not followed by default, so a link that points back to this folder is
        // removed as a link and not descended into.
        void TearDown() override { folder.deleteRecursively(); }

        juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

        // Names and contents: a file written over shows too.
        juce::StringArray filesInFolder() const
        {
            juce::StringArray names;

            // The search is not recursive: what lies inside a subfolder does not show. A subfolder
            // itself is listed, with the hash of an empty block because it cannot be loaded as a
            // file.
            for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            {
                juce::MemoryBlock data;
                file.loadFileAsData (data);
                // The hash stands in for the contents, so two lists are equal only if names and
                // hashes agree. std::hash is sure to repeat its values only within one run of a
                // program, so these strings are compared with each other and never stored.
                names.add (file.getFileName() + " " + juce::String ((juce::int64) std::hash<std::string_view>() ({ (const char*) data.getData(), data.getSize() })));
            }

            // A folder is listed in no fixed order; sorting lets two snapshots be compared as
            // whole arrays.
            names.sort (false);
            return names;
        }

        juce::ScopedJuceInitialiser_GUI gui;  // image decoding
        // Named by test and process: CTest runs the tests side by side.
        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile (juce::String ("sayvel-render-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()
                                                     + "-" + juce::String (getpid()));
    };

    // The same image as RF64: its RIFF and data sizes move to a ds64 chunk after WAVE,
    // and their 32-bit fields say 0xFFFFFFFF.
    juce::MemoryBlock asRF64 (const juce::MemoryBlock& wav, size_t dataStart)
    {
        // Reads a 32-bit size and widens it as an unsigned number, so 0xFFFFFFFF becomes
        // 4294967295 in the 64-bit field and not -1.
        const auto sizeAt = [&] (size_t offset) { return (juce::int64) juce::ByteOrder::littleEndianInt (wav.begin() + offset); };
        juce::MemoryOutputStream out;
        out.write ("RF64", 4);
        // Minus one is written as four 0xFF bytes, the value that tells a reader to look in ds64
        // for the real size.
        out.writeInt (-1);
        out.write ("WAVEds64", 8);
        // The ds64 body takes 28 bytes: three 64-bit numbers and one 32-bit table length. With its
        // 8-byte chunk header it lengthens the file by 36 bytes, which is what the RIFF size below
        // grows by.
        out.writeInt (28);
        out.writeInt64 (sizeAt (4) == 0 ? 0 : sizeAt (4) + 36);  // 0, unknown, stays 0
        // dataStart is the offset of the first sample byte, so the data chunk's 32-bit size sits
        // in the four bytes before it. The value is copied as declared, even if it does not match
        // the bytes that follow.
        out.writeInt64 (sizeAt (dataStart - 4));
        out.writeInt64 (0);  // sample count: readers take the data size
        out.writeInt (0);    // no table
        // Copies from just after WAVE up to and including the data chunk's name, but not its size.
        // For a plain 44-byte header that is 28 bytes: 24 of the fmt chunk and the 4 letters of
        // "data".
        out.write (wav.begin() + 12, dataStart - 16);
        out.writeInt (-1);
        // Takes whatever sample bytes are there, so a block that was cut in the middle of a frame
        // stays cut.
        out.write (wav.begin() + dataStart, wav.getSize() - dataStart);
        return out.getMemoryBlock();
    }

    // Looks the word up in the table itself instead of relying on the class the tool printed. A
    // word that is not in the table gives -1, which matches no length class.
    int lengthClassOf (const juce::String& text)
    {
        for (const auto& entry : wordTable)
            if (text == entry.text)
                return entry.lengthClass;

        return -1;
    }

    // A render's JSON document, parsed back by JUCE's parser.
    juce::var readJson (const juce::File& file)
    {
        juce::var document;
        // When parsing fails, the failure is recorded and document stays void. Looking up a member
        // of it then gives no array, so callers check the array pointers before they use them.
        const auto parsed = juce::JSON::parse (file.loadFileAsString(), document);
        EXPECT_TRUE (parsed.wasOk()) << file.getFullPathName() << ": " << parsed.getErrorMessage();
        return document;
    }

    // One line of the label track; start and end are in seconds from the beginning of the render.
    struct Label
    {
        double start, end;
        juce::String text;
    };

    // An Audacity label track: start, end and text on each line, separated by tabs.
    std::vector<Label> readLabels (const juce::File& file)
    {
        std::vector<Label> labels;

        for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString().trimEnd()))
        {
            // Only tabs separate fields, and the empty last argument means that no character acts
            // as a quote. Spaces inside a label therefore stay in its text.
            const auto fields = juce::StringArray::fromTokens (line, "\t", "");

            if (fields.size() == 3)
                labels.push_back ({ fields[0].getDoubleValue(), fields[1].getDoubleValue(), fields[2] });
            else
                ADD_FAILURE() << "not a label line: '" << line << "'";
        }

        return labels;
    }

    // The samples of silence in a word's clip before its speech and after it.
    std::pair<int, int> silenceAround (const juce::String& text, const juce::AudioBuffer<float>& bank)
    {
        for (const auto& entry : wordTable)
        {
            if (text != entry.text)
                continue;

            // entry.start and entry.length count samples of the word bank, at the bank's own rate.
            // The comparison is exact: the faintest sample other than zero already counts as
            // speech.
            const auto isSilent = [&] (int i) { return juce::exactlyEqual (bank.getSample (0, entry.start + i), 0.0f); };
            int leading = 0, trailing = 0;

            while (leading < entry.length && isSilent (leading))
                ++leading;

            // The limit of length minus leading keeps a sample from being counted on both sides.
            // For a clip that is silent throughout, leading is the full length and trailing stays
            // 0.
            while (trailing < entry.length - leading && isSilent (entry.length - 1 - trailing))
                ++trailing;

            // Both counts are in bank samples; a caller that compares them with positions in a
            // render must first convert them to the render's rate.
            return { leading, trailing };
        }

        ADD_FAILURE() << "no word '" << text << "'";
        return {};
    }

    // The first and the last sample of channel 0 that are not silent, in [from, to).
    std::pair<int, int> soundBetween (const juce::AudioBuffer<float>& audio, juce::int64 from, juce::int64 to)
    {
        // The end is exclusive and is held to the length of the buffer, so last starts on a sample
        // that exists. If the whole range is silent, first ends up one past last: from 10 to 20
        // gives { 20, 19 }.
        auto first = (int) from, last = (int) juce::jmin (to, (juce::int64) audio.getNumSamples()) - 1;

        while (first <= last && juce::exactlyEqual (audio.getSample (0, first), 0.0f))
            ++first;

        while (last >= first && juce::exactlyEqual (audio.getSample (0, last), 0.0f))
            --last;

        return { first, last };
    }

    juce::File findOnPath (const char* program)
    {
        // Folders are tried in the order in which PATH lists them, and the first that holds such a
        // file wins. Without a match the result is a default File, which the caller compares with
        // juce::File().
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
            if (const auto file = juce::File (folder).getChildFile (program); file.existsAsFile())
                return file;

        return {};
    }

    // The cues as ffprobe reads them, start and end in ms.
    std::vector<std::pair<int, int>> cuesReadBy (const juce::File& ffprobe, const juce::File& captions)
    {
        juce::ChildProcess process;
        std::vector<std::pair<int, int>> cues;

        // Passing the arguments as an array keeps spaces and quotes in the captions' name inside a
        // single argument. Both output streams are captured by default, so an error from ffprobe
        // appears in the message of the exit code check.
        if (! process.start ({ ffprobe.getFullPathName(), "-v", "error", "-show_entries", "packet=pts,duration", "-of", "csv=p=0",
                               captions.getFullPathName() }))
        {
            ADD_FAILURE() << "could not start " << ffprobe.getFullPathName();
            return cues;
        }

        const auto output = process.readAllProcessOutput();
        EXPECT_EQ (process.getExitCode(), 0u) << output;

        for (const auto& line : juce::StringArray::fromLines (output.trimEnd()))
        {
            // Each line holds a start and a duration, so the end has to be added up: "485,600"
            // becomes a cue from 485 to 1085.
            const auto start = line.upToFirstOccurrenceOf (",", false, false).getIntValue();
            cues.push_back ({ start, start + line.fromFirstOccurrenceOf (",", false, false).getIntValue() });
        }

        return cues;
    }
}

// Matches the i-th printed word with the i-th note of the phrase and checks its class, its
// measured length and the time it was printed for, then the format of the WAV and the plot. With
// --demo the phrase is the input, so the one file name given is the output.
TEST_F (RenderTest, DemoPhraseSpeaksEveryNoteInItsClassJustAfterItEnds)
{
    const auto result = runRender ({ "--demo", "--seed", "7", path ("demo.wav"), "--plot", path ("demo.png") }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (result.exitCode, 0);
    const auto words = parseWords (result.output);
    // The loop below uses one index for the words and the notes, so a difference in their numbers
    // has to end the test here.
    ASSERT_EQ (words.size(), demoNotes.size()) << result.output;

    // Each note measures its sounding time plus a few tens of ms of release: 0.12 s
    // notes are short (under 0.25 s), 0.45 s medium, 1.2 s long (0.7 s and over).
    constexpr int demoClasses[] { 0, 0, 1, 0, 1, 2, 0, 1, 2 };
    // Stops the build when a note is added to or removed from the phrase without its class being
    // added here.
    static_assert (std::size (demoClasses) == demoNotes.size());

    for (size_t i = 0; i < words.size(); ++i)
    {
        SCOPED_TRACE ("note " + std::to_string (i));
        const auto& note = demoNotes[i];
        const auto noteEnd = note.start + note.length;
        const auto expectedClass = demoClasses[i];

        EXPECT_EQ (words[i].lengthClass, lengthClassNames[(size_t) expectedClass]);
        // The printed class and the class of the word in the table are checked separately. A word
        // drawn from the wrong list under the right label would pass the first check and fail this
        // one.
        EXPECT_EQ (lengthClassOf (words[i].text), expectedClass) << words[i].text;

        // Measured from the onset to where the envelope, released at the mute, falls
        // below half the threshold; published after the quiet run of the hold time, within a block.
        EXPECT_GE (words[i].noteMs, juce::roundToInt (note.length * 1000.0));
        // A note of 0.12 s may thus measure from 120 to 180 ms; the 60 ms are room for the
        // release.
        EXPECT_LE (words[i].noteMs, juce::roundToInt (note.length * 1000.0) + 60);
        // The earliest time is the note's end plus the 40 ms hold, less 0.005 s because the time
        // is printed with two decimals. The latest adds up to 60 ms of release and one block of
        // 512 samples, about 12 ms at 44.1 kHz.
        EXPECT_GE (words[i].seconds, noteEnd + 0.04 - 0.005);
        EXPECT_LE (words[i].seconds, noteEnd + 0.04 + 0.06 + 512.0 / demoSampleRate);
    }

    const auto wav = readWav (folder.getChildFile ("demo.wav"));
    EXPECT_EQ (wav.sampleRate, demoSampleRate);
    EXPECT_EQ (wav.bitsPerSample, 24);
    EXPECT_EQ (wav.audio.getNumChannels(), 2);
    EXPECT_EQ (wav.audio.getNumSamples(), 423360 + 132300);  // 9.6 s of phrase and the 3 s tail at 44.1 kHz

    const auto plot = juce::ImageFileFormat::loadFrom (folder.getChildFile ("demo.png"));
    EXPECT_TRUE (plot.isValid());
    EXPECT_GT (plot.getWidth(), plot.getHeight());
}

// Blocks longer than the 40 ms quiet run are played in slices of it, so a large block
// still catches every word; only the times move, by less than a 40 ms slice.
TEST_F (RenderTest, TheSeedFixesTheWordsAtAnyBlockSize)
{
    const auto first = runRender ({ "--seed", "42" }, juce::ChildProcess::wantStdOut);
    const auto again = runRender ({ "--seed", "42" }, juce::ChildProcess::wantStdOut);
    // At 44.1 kHz, 65536 samples last about 1.49 s, longer than the distance between some of the
    // phrase's notes. A single block can therefore contain the ends of several notes.
    const auto largeBlocks = runRender ({ "--seed", "42", "--block", "65536" }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (first.exitCode, 0);
    ASSERT_EQ (largeBlocks.exitCode, 0);
    // The whole printed text is compared, so times and lengths must repeat along with the words.
    EXPECT_EQ (first.output, again.output);

    const auto words = parseWords (first.output), wordsInLargeBlocks = parseWords (largeBlocks.output);
    ASSERT_EQ (words.size(), demoNotes.size());
    ASSERT_EQ (wordsInLargeBlocks.size(), words.size());

    for (size_t i = 0; i < words.size(); ++i)
    {
        EXPECT_EQ (wordsInLargeBlocks[i].text, words[i].text);
        EXPECT_EQ (wordsInLargeBlocks[i].noteMs, words[i].noteMs);
        // The two runs may see a word up to one hold apart. The further 0.01 s covers the rounding
        // of two printed times, 0.005 s each.
        EXPECT_NEAR (wordsInLargeBlocks[i].seconds, words[i].seconds, EngineConstants::holdSeconds + 0.01);
    }
}

// The tool's block loop driven in-process, at a block longer than the hold, the hold
// and the shortest: the demo phrase at seed 7 speaks the words sayvel-render prints
// for it, each on the sample measured from the tool's JSON, a hold after its note
// fell quiet, and each seen within a slice of the hold.
TEST (RenderLoop, GivesTheToolsWordsOnTheirSamplesAtAnyBlockSize)
{
    const std::vector<const char*> texts { "cat", "moon", "summer", "road", "garden", "adventure", "light", "ocean", "wonderful" };
    // The three lists run in parallel, one entry per note. A word starts on the last sample of its
    // quiet run: 40 ms at 44.1 kHz are 1764 samples, and the last one lies 1763 after the first,
    // as in 21384 - 19621.
    const std::vector<juce::int64> wordStarts { 21384, 47839, 88664, 118445, 159202, 236021, 268267, 309123, 386140 };
    const std::vector<juce::int64> noteEnds { 19621, 46076, 86901, 116682, 157439, 234258, 266504, 307360, 384377 };

    for (const auto blockSize : { 8192, 1764, 1 })
    {
        SCOPED_TRACE (blockSize);
        // Reader and engine are made anew for each block size. An engine that was kept would carry
        // over the state of its detector and of its word chooser, and the words would no longer be
        // those of seed 7.
        const auto reader = openDemoPhrase();
        Sayvel sayvel;
        EngineProbe::seedChooser (sayvel, 7);
        // The layout, the rate and the block size are set before prepareToPlay, in the order in
        // which a JUCE host sets up a processor: the engine prepares itself for the values it has
        // at that moment.
        ASSERT_TRUE (sayvel.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } }));
        sayvel.setRateAndBufferSizeDetails (reader->sampleRate, blockSize);
        sayvel.prepareToPlay (reader->sampleRate, blockSize);

        const auto totalLength = reader->lengthInSamples + 132300;  // the 3 s tail
        Timeline timeline (totalLength, reader->sampleRate);
        std::vector<juce::int64> seenAt;
        // The expected longest slice is the smaller of the block and the hold: 1764 samples for a
        // block of 8192, 1764 for a block of 1764, and 1 for a block of 1.
        const auto sliceSize = juce::jmin (blockSize, EngineProbe::timing (sayvel).detector.holdSamples);
        const auto transcript = renderBlocks (sayvel, *reader, 2, blockSize, totalLength, timeline,
                                              [&] (const juce::AudioBuffer<float>& output, juce::int64 sliceEnd, const Transcript&, const SpokenWord* word)
        {
            EXPECT_LE (output.getNumSamples(), sliceSize);

            // The callback runs once per slice and gets a word only for some of them. Recording
            // the slice's end for those gives a second source for seenSample, checked below.
            if (word != nullptr)
                seenAt.push_back (sliceEnd);
        });

        ASSERT_EQ (transcript.words.size(), texts.size());
        ASSERT_EQ (seenAt.size(), texts.size());

        for (size_t i = 0; i < texts.size(); ++i)
        {
            const auto& word = transcript.words[i];
            EXPECT_STREQ (wordTable[(size_t) word.wordIndex].text, texts[i]) << i;
            EXPECT_EQ (word.startSample, wordStarts[i]) << i;
            EXPECT_EQ (transcript.noteOf (word).endSample, noteEnds[i]) << i;
            EXPECT_EQ (word.seenSample, seenAt[i]) << i;
            // A slice's end is exclusive, so a word that starts on the slice's last sample is seen
            // one sample later and never on its own start. With slices of 1 the two bounds leave
            // exactly startSample + 1.
            EXPECT_GT (word.seenSample, word.startSample) << i;
            EXPECT_LE (word.seenSample - word.startSample, sliceSize) << i;
        }
    }
}

// With the guitar at 100 % and no note played, OUT.wav is IN.wav followed by the
// silent tail, in IN's format; a mono IN fills both channels unless --mono.
TEST_F (RenderTest, OutputIsInputPlusTailInTheInputsFormat)
{
    // amplitude and inChannels describe the tone written to IN.wav; outChannels is what OUT.wav
    // must have, given mono.
    struct Case { double sampleRate; int inChannels; int bitsPerSample; bool floats; float amplitude; bool mono; int outChannels; };

    for (const auto& c : { Case { 48000.0, 1, 16, false, 0.0f, false, 2 },   // silence
                           Case { 44100.0, 1, 24, false, 0.002f, true, 1 },
                           Case { 96000.0, 2, 32, true, 0.002f, false, 2 },
                           Case { 48000.0, 1, 32, false, 0.002f, false, 2 },
                           Case { 22050.0, 2, 16, false, 0.003f, false, 2 } })
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.inChannels) + " channels, " + juce::String (c.bitsPerSample) + " bits"
                      + (c.floats ? " float" : ""));
        const auto inputLength = juce::roundToInt (c.sampleRate * 0.7);
        writeWav (folder.getChildFile ("in.wav"), quietTones (c.inChannels, inputLength, c.sampleRate, c.amplitude), c.sampleRate, c.bitsPerSample, c.floats);
        // The file is read back so that the expected samples have already been rounded to its
        // format. Comparing with the generated tone would add the rounding of the fixture to the
        // difference.
        const auto input = readWav (folder.getChildFile ("in.wav"));

        juce::StringArray args { "--dry", "100", path ("in.wav"), path ("out.wav") };

        if (c.mono)
            args.add ("--mono");

        const auto result = runRender (args, juce::ChildProcess::wantStdOut);
        ASSERT_EQ (result.exitCode, 0);
        // Words are printed to standard output, so empty output shows that no note was detected
        // and nothing was laid over the guitar.
        EXPECT_EQ (result.output, "") << "no words";

        const auto output = readWav (folder.getChildFile ("out.wav"));
        EXPECT_EQ (output.sampleRate, c.sampleRate);
        EXPECT_EQ (output.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ (output.floatingPoint, c.floats);
        ASSERT_EQ (output.audio.getNumChannels(), c.outChannels);
        // At 48 kHz the 0.7 s of input are 33600 samples, and the 3 s tail adds 144000.
        ASSERT_EQ (output.audio.getNumSamples(), inputLength + juce::roundToInt (EngineConstants::tailSeconds * c.sampleRate));

        // ldexp (1, 1 - bits) is one step of a signed integer format with a full scale of 1: 2^-15
        // for 16 bits and 2^-23 for 24. A float file has to match exactly.
        const auto tolerance = c.floats ? 0.0f : std::ldexp (1.0f, 1 - c.bitsPerSample);  // a step of the integer format

        for (int ch = 0; ch < c.outChannels; ++ch)
            for (int i = 0; i < output.audio.getNumSamples(); ++i)
            {
                // The channel is limited to those the input has: for a mono input both outputs are
                // compared with channel 0, for a stereo input each with its own. Beyond the
                // input's length the expected value is silence.
                const auto expected = i < inputLength ? input.audio.getSample (juce::jmin (ch, c.inChannels - 1), i) : 0.0f;
                ASSERT_NEAR (output.audio.getSample (ch, i), expected, tolerance) << "channel " << ch << ", sample " << i;
            }
    }
}

// A WAV written to a pipe cannot know its length and declares 0 or the largest size
// in its RIFF and data chunk headers; a file cut short declares more than it holds.
// The render reads the whole frames the file holds, says so in one line and adds
// only the tail.
TEST_F (RenderTest, ReadsTheFramesAFileHoldsWhateverItsHeaderDeclares)
{
    constexpr int rate = 8000, numFrames = 1000, tail = 3 * rate;
    // A peak of 40 out of 32768 is about -58 dB, below the default threshold, so no word is mixed
    // in. The frequency rises with the channel, so samples read with the wrong frame layout would
    // not match.
    const auto quietTone = [] (int channel, int i) { return (int16_t) (40.0 * std::sin (0.05 * (channel + 1) * i)); };

    for (auto encoding : { WavEncoding::pcm16, WavEncoding::pcm24, WavEncoding::float32, WavEncoding::extensible24 })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE ("encoding " + std::to_string ((int) encoding) + ", " + std::to_string (channels) + " channels");
            const auto intact = makeWav (channels, rate, numFrames, quietTone, encoding);
            ASSERT_TRUE (folder.getChildFile ("intact.wav").replaceWithData (intact.getData(), intact.getSize()));
            // The intact file is rendered first, for two purposes: its output is the reference for
            // the damaged copies, and its single line on standard error shows that the second line
            // found below comes from the damage.
            const auto intactRender = runRender ({ "--dry", "100", path ("intact.wav"), path ("intact-out.wav") }, juce::ChildProcess::wantStdErr);
            ASSERT_EQ (intactRender.exitCode, 0);
            EXPECT_EQ (juce::StringArray::fromLines (intactRender.output.trimEnd()).size(), 1) << intactRender.output;
            const auto reference = readWav (folder.getChildFile ("intact-out.wav"));

            // The bytes of one sample in each channel: 2 for pcm16, 4 for float32 and 3 for both
            // 24-bit encodings. A stereo 24-bit frame has 6 bytes.
            const auto frameBytes = (uint32_t) (channels * (encoding == WavEncoding::pcm16 ? 2 : (encoding == WavEncoding::float32 ? 4 : 3)));
            // A RIFF size leaves out the 8 bytes of the name and size that precede what it counts.
            const auto dataBytes = numFrames * frameBytes, riffBytes = (uint32_t) intact.getSize() - 8;
            // Counted from the end of the file, because the length of the header differs between
            // encodings. This holds as long as the samples are the last thing makeWav writes.
            const auto dataStart = intact.getSize() - dataBytes;

            // riffSize and dataSize are what the header will claim, fileSize is how many bytes are
            // kept, and heldFrames is how many whole frames the render must then find.
            struct Damage { const char* what; uint32_t riffSize, dataSize; size_t fileSize; int heldFrames; bool rf64 = false; };
            // Keeps 500 frames and half of the next. In stereo pcm16 that is 500 * 4 + 2 = 2002
            // data bytes; in mono pcm24 the half is rounded down to one byte, which gives 1501.
            const auto cutInAFrame = dataStart + numFrames / 2 * frameBytes + frameBytes / 2;

            for (const auto& damage : { Damage { "written to a pipe: sizes 0", 0, 0, intact.getSize(), numFrames },
                                        Damage { "written to a pipe: sizes 0x7FFFFFFF", 0x7fffffff, 0x7fffffff, intact.getSize(), numFrames },
                                        Damage { "written to a pipe: sizes 0xFFFFFFFF", 0xffffffff, 0xffffffff, intact.getSize(), numFrames },
                                        Damage { "twice the real size", riffBytes + dataBytes, 2 * dataBytes, intact.getSize(), numFrames },
                                        Damage { "cut in a frame", riffBytes, dataBytes, cutInAFrame, numFrames / 2 },
                                        Damage { "RF64, sizes 0, cut in a frame", 0, 0, cutInAFrame, numFrames / 2, true } })
            {
                SCOPED_TRACE (damage.what);
                juce::MemoryBlock damaged (intact.getData(), damage.fileSize);

                // Overwrites the two size fields in place. The swap makes the bytes in memory
                // little-endian on any machine, as WAV requires.
                for (auto [offset, value] : { std::pair { (size_t) 4, damage.riffSize }, std::pair { dataStart - 4, damage.dataSize } })
                {
                    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (value);
                    damaged.copyFrom (&littleEndian, (int) offset, sizeof (littleEndian));
                }

                // The conversion has to come after the sizes are patched, because asRF64 reads
                // them from the header and moves them to ds64. Patching afterwards would overwrite
                // the 0xFFFFFFFF marks.
                if (damage.rf64)
                    damaged = asRF64 (damaged, dataStart);

                ASSERT_TRUE (folder.getChildFile ("damaged.wav").replaceWithData (damaged.getData(), damaged.getSize()));
                const auto result = runRender ({ "--dry", "100", path ("damaged.wav"), path ("out.wav") }, juce::ChildProcess::wantStdErr);
                ASSERT_EQ (result.exitCode, 0) << result.output;

                const auto lines = juce::StringArray::fromLines (result.output.trimEnd());
                // One line about the header and one that sums up the render. The second states the
                // length: 500 frames held plus 24000 of tail at 8000 Hz are 3.0625 s, shown as
                // 3.06.
                ASSERT_EQ (lines.size(), 2) << result.output;
                EXPECT_TRUE (lines[0].startsWith ("sayvel-render: " + path ("damaged.wav") + ": the header declares " + juce::String (damage.dataSize) + " bytes"));
                EXPECT_TRUE (lines[0].contains ("reading its " + juce::String (damage.heldFrames) + " whole frames")) << lines[0];
                EXPECT_TRUE (lines[1].contains ("(" + juce::String ((damage.heldFrames + tail) / (double) rate, 2) + " s, ")) << lines[1];

                const auto output = readWav (folder.getChildFile ("out.wav"));
                ASSERT_EQ (output.audio.getNumChannels(), 2);
                ASSERT_EQ (output.audio.getNumSamples(), damage.heldFrames + tail);

                // Exact equality is possible since both renders read the same sample bytes. The
                // comparison stops at heldFrames, because the reference plays on where a cut file
                // has already ended.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < damage.heldFrames; ++i)
                        ASSERT_EQ (output.audio.getSample (ch, i), reference.audio.getSample (ch, i)) << "channel " << ch << ", sample " << i;
            }
        }
}

// Each case runs the tool once and checks three things: a non-zero exit, a message that names the
// cause, and a folder with the same files and contents as before.
TEST_F (RenderTest, ErrorsNameTheirCauseExitNonZeroAndWriteNothing)
{
    writeWav (folder.getChildFile ("mono.wav"), quietTones (1, 4410, 44100.0, 0.002f), 44100.0, 16);
    writeWav (folder.getChildFile ("stereo.wav"), quietTones (2, 4410, 44100.0, 0.002f), 44100.0, 16);
    writeWav (folder.getChildFile ("three.wav"), quietTones (3, 4410, 44100.0, 0.002f), 44100.0, 16);
    ASSERT_TRUE (folder.getChildFile ("text.wav").replaceWithText ("not audio"));

    // Headers with extreme values: rates on either side of the 8000 to 768000 Hz named in the
    // expected message, the largest channel count a 16-bit field can hold, and a file with no
    // frames.
    for (const auto& [name, wav] : { std::pair { "at1Hz.wav", makeWav (1, 1, 100, patternSample) },
                                     std::pair { "at1MHz.wav", makeWav (1, 1000000, 100, patternSample) },
                                     std::pair { "manyChannels.wav", makeWav (65535, 8000, 1, patternSample) },
                                     std::pair { "noFrame.wav", makeWav (2, 44100, 0, patternSample) } })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (wav.getData(), wav.getSize()));

    // A hard link, a symbolic link and a link from the folder to itself make mono.wav reachable
    // under other paths. Comparing path names would not show that these are the input, so the
    // cases below need files to be compared by identity.
    ASSERT_EQ (link (path ("mono.wav").toRawUTF8(), path ("hardLink.wav").toRawUTF8()), 0);
    ASSERT_TRUE (folder.getChildFile ("mono.wav").createSymbolicLink (folder.getChildFile ("symlink.wav"), false));
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("here"), false));
    // Taken once the fixtures are complete; anything added, removed or changed by a case shows as
    // a difference from it.
    const auto fixtures = filesInFolder();
    const auto out = path ("out.wav");

    struct Case { juce::StringArray args; juce::String message; };

    // An option takes the next argument as its value, so "--level" followed by a file name
    // complains about that name. The paths here/words.json and words.json must be recognised as
    // one file although neither exists yet, so their folders have to be resolved. The messages are
    // searched for within the output and need not be the whole of it.
    for (const auto& c : { Case { { path ("missing.wav"), out }, path ("missing.wav") + ": no such file" },
                           Case { { path ("text.wav"), out }, path ("text.wav") + ": not a WAV file" },
                           Case { { path ("three.wav"), out }, path ("three.wav") + ": 3 channels" },
                           Case { { "--mono", path ("stereo.wav"), out }, "--mono needs a mono input; " + path ("stereo.wav") },
                           Case { { "--threshold", "-80", path ("mono.wav"), out }, "--threshold -80 is out of range" },
                           Case { { "--input", "31", path ("mono.wav"), out }, "--input 31 is out of range" },
                           Case { { "--dry", "lots", path ("mono.wav"), out }, "--dry: 'lots' is not a number" },
                           Case { { "--level", path ("mono.wav"), out }, "--level: '" + path ("mono.wav") + "' is not a number" },
                           Case { { "--speech", "-40", path ("mono.wav"), out }, "--speech -40 is out of range: Speech (dB)" },
                           Case { { "--block", "0", path ("mono.wav"), out }, "--block 0 is out of range" },
                           Case { { "--seed", path ("mono.wav"), out }, "--seed: '" + path ("mono.wav") + "' is not a whole number" },
                           Case { { "--volume", "3", path ("mono.wav"), out }, "unknown option --volume" },
                           Case { { path ("mono.wav"), out, path ("more.wav") }, "too many file names" },
                           Case { { path ("mono.wav"), path ("none/out.wav") }, "cannot write " + path ("none/out.wav") },
                           Case { { "--plot", path ("none/plot.png"), path ("mono.wav"), out }, "cannot write " + path ("none/plot.png") },
                           Case { { "--demo", "--plot", path ("none/plot.png"), out }, "cannot write " + path ("none/plot.png") },
                           Case { { path ("mono.wav"), path ("mono.wav") }, "cannot write " + path ("mono.wav") + ": it is the input file" },
                           Case { { path ("mono.wav"), path ("hardLink.wav") }, "cannot write " + path ("hardLink.wav") + ": it is the input file" },
                           Case { { path ("mono.wav"), path ("symlink.wav") }, "cannot write " + path ("symlink.wav") + ": it is the input file" },
                           Case { { path ("mono.wav"), path ("here/mono.wav") }, "cannot write " + path ("here/mono.wav") + ": it is the input file" },
                           Case { { "--plot", path ("mono.wav"), path ("mono.wav"), out }, "cannot write " + path ("mono.wav") + ": it is the input file" },
                           Case { { "--plot", out, path ("mono.wav"), out }, "cannot write " + out + ": --plot and OUT.wav are the same file" },
                           Case { { path ("at1Hz.wav"), out }, path ("at1Hz.wav") + ": a sample rate of 1 Hz; Sayvel takes 8000 to 768000 Hz" },
                           Case { { path ("at1MHz.wav"), out }, path ("at1MHz.wav") + ": a sample rate of 1000000 Hz" },
                           Case { { path ("manyChannels.wav"), out }, path ("manyChannels.wav") + ": 65535 channels" },
                           Case { { path ("noFrame.wav"), out }, path ("noFrame.wav") + ": holds no whole sample frame" },
                           Case { { "--json", path ("mono.wav"), path ("mono.wav") }, "cannot write " + path ("mono.wav") + ": it is the input file" },
                           Case { { "--labels", path ("symlink.wav"), path ("mono.wav"), out }, "cannot write " + path ("symlink.wav") + ": it is the input file" },
                           Case { { "--labels", out, path ("mono.wav"), out }, "cannot write " + out + ": --labels and OUT.wav are the same file" },
                           Case { { "--json", path ("here/words.json"), "--plot", path ("words.json"), "--demo" },
                                  "cannot write " + path ("here/words.json") + ": --json and --plot are the same file" },
                           Case { { "--captions", path ("words.vtt"), "--labels", path ("words.vtt"), path ("mono.wav") },
                                  "cannot write " + path ("words.vtt") + ": --captions and --labels are the same file" },
                           Case { { "--json", path ("none/words.json"), path ("mono.wav") }, "cannot write " + path ("none/words.json") + ": folder" },
                           Case { { "--labels", path ("none/labels.txt"), "--demo" }, "cannot write " + path ("none/labels.txt") + ": folder" },
                           Case { { "--captions", path ("none/words.vtt"), path ("mono.wav"), out }, "cannot write " + path ("none/words.vtt") + ": folder" },
                           Case { { "--captions", path ("words.txt"), path ("mono.wav") }, "--captions " + path ("words.txt") + ": name it FILE.vtt (WebVTT) or FILE.srt (SubRip)" },
                           Case { { "--labels-notes", path ("mono.wav"), out }, "--labels-notes needs --labels FILE" } })
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = runRender (c.args, juce::ChildProcess::wantStdErr);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        // The loop goes on after a failed case, so a file left behind by one case also makes the
        // later comparisons fail.
        EXPECT_EQ (filesInFolder(), fixtures);
    }
}

// The JSON document, the label track and the printed log are one record of the
// render: they agree with each other, with the sample on which each word's speech
// begins in OUT.wav (its clip's leading silence after the word's start), and with
// the phrase played.
TEST_F (RenderTest, TranscriptAgreesWithTheLogAndTheSpeechInOutWav)
{
    // The take as floats, so that the quietest speech in OUT.wav is not rounded to zero.
    const auto take = readWav (juce::File (SAYVEL_FIXTURES).getChildFile ("guit_harmonics.wav"));
    writeWav (folder.getChildFile ("take.wav"), take.audio, take.sampleRate, 32);
    juce::AudioBuffer<float> bank;
    auto bankRate = 0.0;
    // The bank supplies the silence around each clip; it is loaded from the same binary data that
    // the program is built with.
    loadWordBank (BinaryData::Words_wav, (size_t) BinaryData::Words_wavSize, bank, bankRate);

    struct Case
    {
        const char* what;
        juce::StringArray args;
        int frames;
        std::vector<double> plucks;           // the notes' onsets in seconds, where known
        // Measured from the render. A note ends where its quiet run begins,
        // and its word starts 1763 samples later, on the run's last sample: 40 ms at 44.1 kHz.
        std::vector<juce::int64> wordStarts, noteEnds;
    };

    // Onsets are known for the demo phrase alone. The guitar take passes an empty list, which
    // skips the checks against them.
    std::vector<double> demoPlucks;

    for (const auto& note : demoNotes)
        demoPlucks.push_back (note.start);

    // The take is rendered without a seed, so its words are not fixed here. They are compared
    // between the outputs of the same run, while the starts and note ends are fixed for both
    // cases.
    for (const auto& c : { Case { "demo phrase", { "--demo", "--seed", "7" }, juce::roundToInt (demoSeconds * demoSampleRate), demoPlucks,
                                  { 21384, 47839, 88664, 118445, 159202, 236021, 268267, 309123, 386140 },
                                  { 19621, 46076, 86901, 116682, 157439, 234258, 266504, 307360, 384377 } },
                           Case { "guitar take at -30 dB", { "--threshold", "-30", "--level", "-7.33", path ("take.wav") }, take.audio.getNumSamples(), {},
                                  { 4895, 13247, 98262 }, { 3132, 11484, 96499 } } })
    {
        SCOPED_TRACE (c.what);
        auto args = c.args;
        // One run writes each of these outputs, so they describe the same choice of words and can
        // be compared with each other.
        args.addArray ({ path ("out.wav"), "--json", path ("words.json"), "--labels", path ("labels.txt"), "--labels-notes", "--plot", path ("plot.png") });
        const auto result = runRender (args, juce::ChildProcess::wantStdOut);
        ASSERT_EQ (result.exitCode, 0);

        const auto log = parseWords (result.output);
        const auto document = readJson (folder.getChildFile ("words.json"));
        const auto* words = document["words"].getArray();
        const auto* notes = document["notes"].getArray();
        const auto labels = readLabels (folder.getChildFile ("labels.txt"));
        const auto speech = readWav (folder.getChildFile ("out.wav")).audio;
        const auto rate = (double) document["input"]["sample_rate"];
        ASSERT_TRUE (words != nullptr && notes != nullptr);
        ASSERT_EQ (words->size(), (int) log.size());
        ASSERT_EQ (notes->size(), words->size());
        // With --labels-notes each note adds a label of its own before its word's: word i has its
        // note's label at 2 * i and its own at 2 * i + 1, so word 3 uses labels 6 and 7.
        ASSERT_EQ (labels.size(), 2 * log.size());
        EXPECT_EQ ((int) document["format"], 1);
        EXPECT_EQ ((int) document["input"]["frames"], c.frames);
        EXPECT_EQ ((int) document["input"]["channels"], 1);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.getChildFile ("plot.png")).isValid());
        EXPECT_EQ ((double) document["knobs"]["threshold"], c.args.contains ("-30") ? -30.0 : -42.0);
        EXPECT_EQ ((double) document["knobs"]["level"], c.args.contains ("-7.33") ? -7.33 : -6.0);  // as the host shows it

        if (! c.plucks.empty())
        {
            ASSERT_EQ (notes->size(), (int) c.plucks.size());
        }

        ASSERT_EQ (words->size(), (int) c.wordStarts.size());

        for (int i = 0; i < words->size(); ++i)
        {
            SCOPED_TRACE ("word " + std::to_string (i));
            const auto& word = (*words)[i];
            // The note is found through the word's own index, and the note's index back to the
            // word is checked below, so the links must agree in both directions.
            const auto& note = (*notes)[(int) word["note"]];
            const auto start = (juce::int64) word["start_sample"], end = (juce::int64) word["end_sample"];
            const auto noteStart = (juce::int64) note["start_sample"], noteEnd = (juce::int64) note["end_sample"];
            const auto& printed = log[(size_t) i];

            EXPECT_EQ ((int) note["word"], i);
            EXPECT_EQ (word["text"].toString(), printed.text);
            EXPECT_EQ (word["class"].toString(), printed.lengthClass);
            EXPECT_EQ (note["class"].toString(), printed.lengthClass);
            EXPECT_EQ ((int) note["length_ms"], printed.noteMs);
            // The log rounds the length to a whole millisecond, so it may be half a millisecond
            // from the length in samples, about 22 samples at 44.1 kHz.
            EXPECT_NEAR ((double) (noteEnd - noteStart) / rate * 1000.0, printed.noteMs, 0.5);
            EXPECT_NEAR ((double) word["start_seconds"], (double) start / rate, 1e-12);
            EXPECT_NEAR ((double) note["end_seconds"], (double) noteEnd / rate, 1e-12);

            // The log shows the end of the word's block.
            EXPECT_GE (printed.seconds, (double) start / rate - 0.005);
            // For the word at sample 21384, or 0.485 s, this accepts printed times from about
            // 0.480 to 0.502 s.
            EXPECT_LE (printed.seconds, (double) (start + 512) / rate + 0.005);

            EXPECT_NEAR (labels[2 * (size_t) i].start, (double) note["start_seconds"], 1e-6);
            EXPECT_NEAR (labels[2 * (size_t) i].end, (double) note["end_seconds"], 1e-6);
            EXPECT_TRUE (labels[2 * (size_t) i].text.startsWith (printed.lengthClass + " note")) << labels[2 * (size_t) i].text;
            EXPECT_NEAR (labels[2 * (size_t) i + 1].start, (double) start / rate, 1e-6);
            EXPECT_NEAR (labels[2 * (size_t) i + 1].end, (double) end / rate, 1e-6);
            EXPECT_EQ (labels[2 * (size_t) i + 1].text, printed.text);

            if (! c.plucks.empty())
            {
                // The detector may place the onset up to 2 ms from the pluck, about 88 samples at
                // 44.1 kHz.
                EXPECT_NEAR ((double) noteStart / rate, c.plucks[(size_t) i], 0.002);
            }

            EXPECT_EQ (start, c.wordStarts[(size_t) i]);
            EXPECT_EQ (noteEnd, c.noteEnds[(size_t) i]);

            // Between the end of the word before and the start of the next, OUT.wav holds
            // this word alone: its speech after its clip's leading silence, up to its
            // trailing silence. A word cut short by the next one shares samples with it.
            const auto previousEnd = i == 0 ? (juce::int64) 0 : (juce::int64) (*words)[i - 1]["end_sample"];
            const auto nextStart = i + 1 == words->size() ? (juce::int64) speech.getNumSamples() : (juce::int64) (*words)[i + 1]["start_sample"];
            // Words follow one another without overlap. Equality is allowed, for a word that ends
            // on the sample where the next one starts.
            ASSERT_LE (previousEnd, start);
            ASSERT_LE (end, nextStart);
            const auto [firstSound, lastSound] = soundBetween (speech, previousEnd, nextStart);
            const auto [leading, trailing] = silenceAround (printed.text, bank);
            // Bank samples per sample of the render. A silence of n bank samples therefore lasts n
            // / step samples in OUT.wav: with a step of 0.5, 100 silent samples would last 200.
            const auto step = bankRate / rate;

            if (previousEnd < start)
            {
                // Speech may begin between the clip's last silent sample and its first sounding
                // one, since a render sample can fall between the two. The bounds are these two
                // positions: with 100 leading samples and a step of 0.5, start + 198 to start +
                // 200.
                EXPECT_GE (firstSound, (double) start + (leading - 1) / step);
                EXPECT_LE (firstSound, (double) start + leading / step);
            }

            // A word that is cut off by the next one does not reach its trailing silence, so its
            // last sound says nothing about its end.
            if (end < nextStart)
            {
                // The mirror image of the check at the start. end is exclusive, hence the further
                // 1.0: with 100 trailing samples and a step of 0.5, the last sound lies from end -
                // 202 to end - 201.
                EXPECT_GE (lastSound, (double) end - (trailing + 1) / step);
                EXPECT_LE (lastSound, (double) end - trailing / step - 1.0);
            }
        }
    }
}

// Debian's ffmpeg reads the captions: one cue per word, from its start to its end to
// the ms, whatever the file is called.
TEST_F (RenderTest, FfmpegReadsACuePerWordInTheCaptions)
{
    const auto ffprobe = findOnPath ("ffprobe");
    ASSERT_NE (ffprobe, juce::File()) << "ffprobe is not installed: the captions cannot be read back (tools/bootstrap installs Debian's package ffmpeg)";

    const auto take = juce::File (SAYVEL_FIXTURES).getChildFile ("guit_harmonics.wav").getFullPathName();
    struct Case { juce::StringArray args; const char* captions; size_t numWords; };

    for (const auto& c : { Case { { "--demo", "--seed", "7" }, "words.vtt", demoNotes.size() },
                           Case { { "--threshold", "-30", take }, "words.srt", 3 },
                           Case { { "--demo", "--seed", "7" }, "take \"one\" \\ \xc3\xa9t\xc3\xa9 \xc3\xbc.vtt", demoNotes.size() } })
    {
        // The bytes are marked as UTF-8 because a juce::String made from a plain char pointer
        // expects ASCII.
        const auto captions = folder.getChildFile (juce::CharPointer_UTF8 (c.captions));
        SCOPED_TRACE (captions.getFileName());
        auto args = c.args;
        // The JSON comes from the same run as the captions, so a cue is compared with the times of
        // the very word it shows, whichever word was drawn.
        args.addArray ({ "--json", path ("words.json"), "--captions", captions.getFullPathName() });
        const auto result = runRender (args, juce::ChildProcess::wantStdErr);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto document = readJson (folder.getChildFile ("words.json"));
        const auto* words = document["words"].getArray();
        const auto cues = cuesReadBy (ffprobe, captions);
        ASSERT_TRUE (words != nullptr);
        ASSERT_EQ (cues.size(), (size_t) words->size());
        // The comparison with the JSON would also pass if both were empty; the fixed count rules
        // that out.
        ASSERT_EQ (cues.size(), c.numWords);

        for (size_t i = 0; i < cues.size(); ++i)
        {
            const auto& word = (*words)[(int) i];
            // Captions hold whole milliseconds: a word that starts on sample 21384 at 44.1 kHz
            // begins at 484.9 ms, so its cue must start at 485.
            EXPECT_EQ (cues[i].first, juce::roundToInt ((double) word["start_seconds"] * 1000.0)) << "cue " << i;
            EXPECT_EQ (cues[i].second, juce::roundToInt ((double) word["end_seconds"] * 1000.0)) << "cue " << i;

            if (i > 0)
            {
                EXPECT_LE (cues[i - 1].second, cues[i].first) << "cue " << i;
            }
        }
    }
}

// Quotes, a backslash, spaces and letters beyond ASCII, in the input's name and in
// every output's: the JSON names the input as it is, and every file is written.
TEST_F (RenderTest, AnyFileNameInEveryFormat)
{
    const juce::String name (juce::CharPointer_UTF8 ("take \"one\" \\ \xc3\xa9t\xc3\xa9 \xc3\xbc\xc3\x9f"));
    // The suffix is joined to the name as it stands, so " out.wav" gives a file beside the input
    // and not the input itself.
    const auto file = [&] (const char* extension) { return folder.getChildFile (name + extension).getFullPathName(); };
    // The demo phrase is written to a file and not asked for with --demo, so that the awkward name
    // goes through the command line and into the JSON as an input.
    writeWav (juce::File (file (".wav")), makeDemoPhrase(), demoSampleRate, 24);

    const auto result = runRender ({ "--seed", "7", file (".wav"), file (" out.wav"), "--json", file (".json"), "--labels", file (".txt"),
                                     "--captions", file (".srt") }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (result.exitCode, 0);
    const auto words = parseWords (result.output);
    ASSERT_EQ (words.size(), demoNotes.size());

    const auto document = readJson (juce::File (file (".json")));
    EXPECT_EQ (document["input"]["file"].toString(), file (".wav"));
    EXPECT_EQ ((int) document["input"]["frames"], juce::roundToInt (demoSeconds * demoSampleRate));
    ASSERT_TRUE (document["words"].isArray());
    EXPECT_EQ (document["words"].getArray()->size(), (int) words.size());
    EXPECT_EQ (readLabels (juce::File (file (".txt"))).size(), words.size());
    // The last cue's text ends the captions file, so its last characters must spell the last
    // printed word.
    EXPECT_EQ (juce::File (file (".srt")).loadFileAsString().trimEnd().getLastCharacters (words.back().text.length()), words.back().text);
    EXPECT_TRUE (juce::File (file (" out.wav")).existsAsFile());
}

// A folder the render may not write in: each output names the file, fails and leaves
// nothing behind. Root may write anywhere, so as root the render runs as nobody.
TEST_F (RenderTest, AFolderWithoutWritePermissionIsRefused)
{
    writeWav (folder.getChildFile ("mono.wav"), quietTones (1, 4410, 44100.0, 0.002f), 44100.0, 16);
    const auto locked = folder.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    // Mode 0555 lets anyone list and enter the folder but gives nobody, its owner included, the
    // right to create files in it.
    ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    // User and group 65534 are nobody's. The supplementary groups are cleared as well, so that no
    // right is kept through a group of root's.
    const auto runAs = geteuid() == 0 ? juce::StringArray { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" } : juce::StringArray();

    // A first run that must succeed. If setpriv were missing or the program unreadable to nobody,
    // the runs below would exit non-zero too, and that would look like the refusal being tested.
    const auto help = runRender ({ "--help" }, juce::ChildProcess::wantStdErr, runAs);
    ASSERT_EQ (help.exitCode, 0) << "the render could not run as nobody through setpriv (Debian's package util-linux; "
                                    "nobody must be able to read the build folder): " << help.output;

    // The empty option stands for OUT.wav, which is passed as a plain file name; the other outputs
    // are each asked for without an OUT.wav.
    for (const auto& [option, name] : { std::pair { "", "out.wav" }, { "--plot", "plot.png" }, { "--json", "words.json" },
                                        { "--labels", "labels.txt" }, { "--captions", "words.vtt" } })
    {
        const auto target = locked.getChildFile (name).getFullPathName();
        SCOPED_TRACE (target);
        juce::StringArray args { path ("mono.wav") };
        args.addArray (juce::String (option).isEmpty() ? juce::StringArray { target } : juce::StringArray { option, target });
        const auto result = runRender (args, juce::ChildProcess::wantStdErr, runAs);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains ("cannot write " + target + ": ")) << result.output;
        // Folders and files of any name are counted, so a temporary file left beside the target
        // would show as well.
        EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }

    chmod (locked.getFullPathName().toRawUTF8(), 0755);
}

// The outputs are put in place together. When the last cannot be (its name is a
// folder), those renamed before it are taken back: each previous file is restored,
// and a file that did not exist does not appear.
TEST_F (RenderTest, AFailedRenameLeavesEveryOutputAsItWas)
{
    writeWav (folder.getChildFile ("mono.wav"), quietTones (1, 4410, 44100.0, 0.002f), 44100.0, 16);
    // A file cannot be renamed onto a folder: the system answers "Is a directory", the text
    // expected in the message below. The failure therefore comes when the outputs are put in
    // place, and not while they are being written.
    ASSERT_TRUE (folder.getChildFile ("words.vtt").createDirectory());

    // The pass without previous files has to come first, while none of the outputs exists; the
    // second pass creates them.
    for (const auto previousFiles : { false, true })
    {
        SCOPED_TRACE (previousFiles ? "over previous files" : "no previous files");

        if (previousFiles)
        {
            for (const auto* name : { "out.wav", "plot.png", "words.json", "labels.txt" })
                ASSERT_TRUE (folder.getChildFile (name).replaceWithText (juce::String ("the previous ") + name));
        }

        // Taken after the previous files are written. Since the snapshot includes a hash of the
        // contents, a file that was replaced and not restored would show even though its name is
        // still there.
        const auto before = filesInFolder();
        const auto result = runRender ({ path ("mono.wav"), path ("out.wav"), "--plot", path ("plot.png"), "--json", path ("words.json"),
                                         "--labels", path ("labels.txt"), "--captions", path ("words.vtt") }, juce::ChildProcess::wantStdErr);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains ("cannot write " + path ("words.vtt") + ": Is a directory; every output file is left as it was")) << result.output;
        EXPECT_EQ (filesInFolder(), before);
    }
}

// The transcript holds the samples on which things happened, not the blocks in which
// the render saw them: any block size gives the same document.
TEST_F (RenderTest, TheJsonIsTheSameAtAnyBlockSize)
{
    juce::StringArray documents;

    for (const auto* blockSize : { "1", "512", "65536" })
    {
        SCOPED_TRACE (blockSize);
        // "--json -" sends the document to standard output, where it is captured. The comparison
        // takes in that whole stream, so the log's times, which move with the block size, must not
        // be mixed into it.
        const auto result = runRender ({ "--demo", "--seed", "7", "--block", blockSize, "--json", "-" }, juce::ChildProcess::wantStdOut);
        ASSERT_EQ (result.exitCode, 0);
        documents.add (result.output);
    }

    // The texts are compared and not the parsed values, so the order of members and the way
    // numbers are written must agree too. The assertion in the loop ends the test on a failed run,
    // so three documents are present here.
    EXPECT_EQ (documents[1], documents[0]);
    EXPECT_EQ (documents[2], documents[0]);
}
