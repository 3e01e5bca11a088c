// The plug-in shell as the framework sees it: answers, buses, parameters, saved
// state and the block frame.
#include "EngineProbe.h"
#include "HostParameters.h"

#include <gtest/gtest.h>

namespace
{
    using Set = juce::AudioChannelSet;

    // Each test gets a fresh processor and talks to it through the framework's own calls, with
    // EngineProbe reading back the stored values. The helpers move state in and out as the same
    // binary blobs a host would keep, and FrameTest below builds on this fixture to run audio
    // blocks.
    struct ShellTest : ::testing::Test
    {
        // Declared before sayvel because members are built in order and destroyed in reverse:
        // JUCE's message thread set-up must exist before the processor and outlive it.
        juce::ScopedJuceInitialiser_GUI gui;
        Sayvel sayvel;

        // Returns the values in plain units (dB, %) and in index order, so a whole parameter set
        // can be compared with one expected array.
        std::array<float, Parameter::count> values()
        {
            std::array<float, Parameter::count> v {};
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = EngineProbe::parameterValue (sayvel, i);
            return v;
        }

        juce::MemoryBlock save()
        {
            juce::MemoryBlock blob;
            sayvel.getStateInformation (blob);
            return blob;
        }

        void restore (const juce::MemoryBlock& blob) { sayvel.setStateInformation (blob.getData(), (int) blob.getSize()); }

        // xmlText must be well formed, since parseXML returns null for text it cannot read and the
        // result is dereferenced at once. Malformed states are built byte by byte in
        // RestoreIgnoresBlobsItCannotUse instead.
        void restoreXml (const juce::String& xmlText)
        {
            juce::MemoryBlock blob;
            juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), blob);
            restore (blob);
        }
    };

    // In index order: input, threshold, speech, dry. Parameter::speech is the one whose saved ID
    // is "level". Every expected array in these tests uses this order.
    constexpr std::array<float, Parameter::count> defaults { 0.0f, -42.0f, -6.0f, 0.0f };
}

TEST_F (ShellTest, AnswersTheFrameworkAsAnEffectWithOneUnnamedProgram)
{
    EXPECT_EQ (sayvel.getName(), "Sayvel");
    EXPECT_FALSE (sayvel.acceptsMidi());
    EXPECT_FALSE (sayvel.producesMidi());
    EXPECT_FALSE (sayvel.isMidiEffect());
    EXPECT_DOUBLE_EQ (sayvel.getTailLengthSeconds(), 3.0);
    EXPECT_TRUE (sayvel.hasEditor());
    EXPECT_FALSE (sayvel.supportsDoublePrecisionProcessing());
    EXPECT_EQ (sayvel.getBypassParameter(), nullptr);
    EXPECT_EQ (sayvel.getLatencySamples(), 0);
    EXPECT_EQ (sayvel.getNumPrograms(), 1);

    // There is only program 0, so choosing another index must leave the current one unchanged.
    sayvel.setCurrentProgram (3);
    EXPECT_EQ (sayvel.getCurrentProgram(), 0);

    // Hosts may ask for names outside the range of programs. Index 5 and -1 must give an empty
    // name just like the valid index 0.
    for (auto index : { 0, 5, -1 })
        EXPECT_TRUE (sayvel.getProgramName (index).isEmpty()) << index;

    EXPECT_EQ (sayvel.getBusCount (true), 1);
    EXPECT_EQ (sayvel.getBusCount (false), 1);
    EXPECT_EQ (sayvel.getBus (true, 0)->getName(), "Guitar");
    EXPECT_EQ (sayvel.getBus (false, 0)->getName(), "Output");
    // No layout has been set yet, so this is the default: stereo input.
    EXPECT_EQ (sayvel.getMainBusNumInputChannels(), 2);
    EXPECT_FALSE (sayvel.canAddBus (true));
    EXPECT_FALSE (sayvel.canRemoveBus (false));
}

TEST_F (ShellTest, StartsWithNoWordAndDefaultParameters)
{
    // -1 marks that no word has been spoken, because 0 is already a valid word index.
    EXPECT_EQ (sayvel.getStatus().lastWordIndex.load(), -1);
    EXPECT_EQ (sayvel.getStatus().lastNoteMs.load(), 0);
    EXPECT_FALSE (sayvel.getStatus().measuring.load());
    EXPECT_EQ (values(), defaults);
}

TEST_F (ShellTest, AcceptsMonoAndStereoLayoutsOnly)
{
    // Two discrete channels match stereo in number but not in kind, so the two rows that use this
    // set fail if the layout check merely counts channels.
    const auto discrete2 = Set::discreteChannels (2);
    const struct { Set in, out; bool accepted; } cases[] {
        { Set::mono(),        Set::mono(),        true },
        { Set::mono(),        Set::stereo(),      true },
        { Set::stereo(),      Set::stereo(),      true },
        { Set::stereo(),      Set::mono(),        false },
        { Set::disabled(),    Set::stereo(),      false },
        { Set::stereo(),      Set::disabled(),    false },
        { discrete2,          Set::stereo(),      false },
        { Set::stereo(),      discrete2,          false },
        { Set::create5point1(), Set::stereo(),    false },
    };

    for (const auto& c : cases)
    {
        // checkBusesLayoutSupported only asks and changes nothing, so the cases do not affect each
        // other. setBusesLayout further down really tries to apply a layout.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (sayvel.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // A refused layout leaves the previous one in force.
    juce::AudioProcessor::BusesLayout stereoToMono;
    stereoToMono.inputBuses.add (Set::stereo());
    stereoToMono.outputBuses.add (Set::mono());
    EXPECT_FALSE (sayvel.setBusesLayout (stereoToMono));
    EXPECT_EQ (sayvel.getMainBusNumOutputChannels(), 2);
}

TEST_F (ShellTest, ParametersHaveTheirRangesStepsAndTexts)
{
    // With a skew of 1 the normalised default is (def - min) / (max - min). For input that is (0 +
    // 12) / (30 + 12) = 12 / 42, and for threshold (-42 + 72) / 60 = 0.5.
    const struct { const char* id; const char* name; float min, max, def, normalisedDefault; const char* defaultText; } table[] {
        { "input",     "Input (dB)",     -12.0f,  30.0f,   0.0f, 12.0f / 42.0f, "0.00" },
        { "threshold", "Threshold (dB)", -72.0f, -12.0f, -42.0f, 0.5f,          "-42.00" },
        { "level",     "Speech (dB)",    -36.0f,   6.0f,  -6.0f, 30.0f / 42.0f, "-6.00" },
        { "dry",       "Guitar (%)",       0.0f, 100.0f,   0.0f, 0.0f,          "0.00" },
    };

    // Stops the test here if a parameter is added or removed without a matching row, before the
    // loop pairs rows and parameters by index.
    ASSERT_EQ (sayvel.getParameters().size(), (int) std::size (table));

    for (size_t i = 0; i < Parameter::count; ++i)
    {
        const auto& row = table[i];
        auto& p = parameter (sayvel, i);
        SCOPED_TRACE (row.id);
        // The ID is also the key under which a value is saved, as in PARAM id="level". Renaming
        // one would stop older saved states from restoring that value.
        EXPECT_EQ (p.getParameterID(), row.id);
        EXPECT_EQ (p.getName (100), row.name);
        EXPECT_EQ (p.getVersionHint(), 1);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().start, row.min);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().end, row.max);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().interval, 0.01f);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().skew, 1.0f);
        EXPECT_NEAR (p.getDefaultValue(), row.normalisedDefault, 1e-6);
        EXPECT_EQ (p.getCurrentValueAsText(), row.defaultText);
        // The unit is already part of the name, as in "Input (dB)", so a label would show it
        // twice.
        EXPECT_TRUE (p.getLabel().isEmpty());
        EXPECT_TRUE (p.isAutomatable());
        // Despite the 0.01 interval, the host must see a continuous parameter that reports the
        // framework's default step count.
        EXPECT_FALSE (p.isDiscrete() || p.isBoolean() || p.isMetaParameter());
        EXPECT_EQ (p.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());

        // Normalised 0 and 1 give exactly the ends of the range.
        EXPECT_EQ (p.convertFrom0to1 (0.0f), row.min);
        EXPECT_EQ (p.convertFrom0to1 (1.0f), row.max);
    }
}

TEST_F (ShellTest, HostValuesAndTypedTextSnapToTheRange)
{
    // The middle of each range, as the mapping is linear: input (-12 + 30) / 2 = 9 and speech (-36
    // + 6) / 2 = -15.
    const std::array<float, Parameter::count> atHalf { 9.0f, -42.0f, -15.0f, 50.0f };

    for (size_t i = 0; i < Parameter::count; ++i)
    {
        parameter (sayvel, i).setValueNotifyingHost (0.5f);
        EXPECT_FLOAT_EQ (EngineProbe::parameterValue (sayvel, i), atHalf[i]) << parameterTable[i].id;
    }

    // -41.996 lies between two 0.01 steps and is stored as the nearer one.
    parameter (sayvel, Parameter::threshold).setValueNotifyingHost (parameter (sayvel, Parameter::threshold).convertTo0to1 (-41.996f));
    EXPECT_NEAR (EngineProbe::parameterValue (sayvel, Parameter::threshold), -42.0f, 1e-5);

    // One text above the range, one below it and one between two steps: 45 stops at 30, -100 stops
    // at 0, and 3.456 becomes 3.46.
    const struct { size_t index; const char* text; float stored; } typed[] {
        { Parameter::input, "45", 30.0f }, { Parameter::dry, "-100", 0.0f }, { Parameter::speech, "3.456", 3.46f },
    };

    for (const auto& t : typed)
    {
        auto& p = parameter (sayvel, t.index);
        // getValueForText returns a normalised value, which is what setValueNotifyingHost takes,
        // so typed text follows the same path as a value from the host.
        p.setValueNotifyingHost (p.getValueForText (t.text));
        EXPECT_NEAR (EngineProbe::parameterValue (sayvel, t.index), t.stored, 1e-4) << t.text;
    }
}

TEST_F (ShellTest, SavedStateIsTheFrameworksXmlBlob)
{
    setParameter (sayvel, Parameter::threshold, -30.0f);
    const auto blob = save();
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());

    // The frame alone takes 9 bytes: 4 of magic, 4 of length and a closing zero. This has to stop
    // the test on failure, because the reads below rely on those bytes being there.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The length field counts only the XML text, without the 8 bytes before it and the zero after
    // it.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) bytes + 8, (int) blob.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Sayvel");
    // One child for each parameter, including those still at their defaults.
    EXPECT_EQ (xml->getNumChildElements(), 4);

    // The value just set is already in the save.
    auto* threshold = xml->getChildByAttribute ("id", "threshold");
    ASSERT_NE (threshold, nullptr);
    EXPECT_FLOAT_EQ ((float) threshold->getDoubleAttribute ("value"), -30.0f);
}

TEST_F (ShellTest, StateRoundTripsIntoAFreshInstance)
{
    setParameter (sayvel, Parameter::threshold, -30.0f);
    setParameter (sayvel, Parameter::dry, 75.0f);
    const auto blob = save();

    Sayvel fresh;
    fresh.setStateInformation (blob.getData(), (int) blob.getSize());

    // Input and speech were never changed, so they come back as their defaults, while threshold
    // and dry differ from a fresh instance's and must have come from the blob.
    const std::array<float, Parameter::count> expected { 0.0f, -30.0f, -6.0f, 75.0f };
    for (size_t i = 0; i < Parameter::count; ++i)
        EXPECT_FLOAT_EQ (EngineProbe::parameterValue (fresh, i), expected[i]) << parameterTable[i].id;

    // A default instance's state gives a default instance.
    Sayvel defaultSource, defaultTarget;
    juce::MemoryBlock defaultBlob;
    defaultSource.getStateInformation (defaultBlob);
    defaultTarget.setStateInformation (defaultBlob.getData(), (int) defaultBlob.getSize());
    for (size_t i = 0; i < Parameter::count; ++i)
        EXPECT_EQ (EngineProbe::parameterValue (defaultTarget, i), defaults[i]);
}

// Saved projects hold the component's state of the version that saved them
// (fixtures/README.md). The VST3 client keeps its own trailer and hands the
// processor the blob before it: magic, XML length, XML and a zero byte.
TEST_F (ShellTest, RestoresTheStateThatVersionOneSaved)
{
    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (SAYVEL_FIXTURES "/state-1.0.0.bin").loadFileAsData (saved));
    // The length field occupies bytes 4 to 7, so it can be read only from more than 8 bytes of
    // data or exactly 8; this asks for more.
    ASSERT_GT (saved.getSize(), 8u);
    const auto xmlLength = juce::ByteOrder::littleEndianInt (static_cast<const char*> (saved.getData()) + 4);
    // Strictly less, so the fixture must hold at least one byte of trailer after the blob.
    // Otherwise cutting the trailer off would not be exercised.
    ASSERT_LT (9 + xmlLength, saved.getSize());
    restore (juce::MemoryBlock (saved.getData(), 9 + xmlLength));

    // None of these is a default, so a restore that did nothing would fail for every parameter.
    // All four are exact in binary and on a 0.01 step, which allows the exact comparison below.
    const std::array<float, Parameter::count> expected { 6.5f, -30.25f, -12.75f, 62.5f };
    for (size_t i = 0; i < Parameter::count; ++i)
        EXPECT_EQ (values()[i], expected[i]) << parameterTable[i].id;
}

TEST_F (ShellTest, RestoreAppliesOnlyWhatTheXmlNames)
{
    // In turn: one named value, the same with the root tag in capitals, a value beyond the range
    // that stops at 30, an entry without a value that leaves input at 0 and not at its starting 1,
    // and an unknown child that is skipped while 33.333 snaps to 33.33.
    const struct { const char* xml; std::array<float, Parameter::count> expected; } cases[] {
        { R"(<Sayvel><PARAM id="level" value="3.5"/></Sayvel>)",                 { 1.0f, -40.0f, 3.5f, 20.0f } },
        { R"(<SAYVEL><PARAM id="level" value="3.5"/></SAYVEL>)",                 { 1.0f, -40.0f, 3.5f, 20.0f } },
        { R"(<Sayvel><PARAM id="input" value="99"/></Sayvel>)",                  { 30.0f, -40.0f, -2.0f, 20.0f } },
        { R"(<Sayvel><PARAM id="input"/></Sayvel>)",                             { 0.0f, -40.0f, -2.0f, 20.0f } },
        { R"(<Sayvel><PARAM id="dry" value="33.333"/><X a="1"/></Sayvel>)",      { 1.0f, -40.0f, -2.0f, 33.33f } },
    };

    for (const auto& c : cases)
    {
        // All cases share one processor, so the starting values are set again each time. They
        // differ from the defaults, which tells a parameter left alone from one that was reset.
        const std::array<float, Parameter::count> start { 1.0f, -40.0f, -2.0f, 20.0f };
        for (size_t i = 0; i < Parameter::count; ++i)
            setParameter (sayvel, i, start[i]);

        restoreXml (c.xml);

        for (size_t i = 0; i < Parameter::count; ++i)
            EXPECT_NEAR (values()[i], c.expected[i], 1e-4) << c.xml << " " << parameterTable[i].id;
    }
}

TEST_F (ShellTest, RestoreIgnoresBlobsItCannotUse)
{
    const std::array<float, Parameter::count> start { 5.0f, -20.0f, 1.0f, 60.0f };
    for (size_t i = 0; i < Parameter::count; ++i)
        setParameter (sayvel, i, start[i]);

    // Takes magic and length separately from the text, so that a header can contradict what
    // follows it. The layout is that of a real blob: two little-endian integers, the text and a
    // zero byte.
    auto blobWith = [] (uint32_t magic, uint32_t length, const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt ((int) length);
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    const std::string foreign = R"(<Other><PARAM id="dry" value="1"/></Other>)";
    const std::string valid = R"(<Sayvel><PARAM id="dry" value="1"/></Sayvel>)";
    // Wherever the text holds a usable value it would set dry to 1, far from the starting 60, so a
    // state applied by mistake shows up. "truncated" keeps the 8 header bytes and the first 12 of
    // the text, while its length field still gives the full size.
    const struct { const char* what; juce::MemoryBlock blob; } cases[] {
        { "empty",            {} },
        { "eight bytes",      juce::MemoryBlock ("VC2!\x10\0\0\0", 8) },
        { "wrong magic",      blobWith (0x21324357, (uint32_t) valid.size(), valid) },
        { "zero length",      blobWith (0x21324356, 0, valid) },
        { "top bit length",   blobWith (0x21324356, 0x80000010, valid) },
        { "not xml",          blobWith (0x21324356, 12, "<Sayvel><PAR") },
        { "foreign root",     blobWith (0x21324356, (uint32_t) foreign.size(), foreign) },
        { "truncated",        juce::MemoryBlock (blobWith (0x21324356, (uint32_t) valid.size(), valid).getData(), 20) },
        // Faults of JUCE's XML reader: a read past the text, an endless loop, and a
        // value that would apply now but not after the next save.
        { "cut in a character",  blobWith (0x21324356, 12, "<Sayvel a=\"\xC3\xA9\"/>") },
        { "invalid utf-8",       blobWith (0x21324356, 25, "<Sayvel a=\"\xEA\x35\"></Sayvel>") },
        { "inner instruction",   blobWith (0x21324356, 24, "<Sayvel><?x?>a</Sayvel>") },
        { "repeated attribute",  blobWith (0x21324356, 54, R"(<Sayvel><PARAM id="dry" value="1" value="2"/></Sayvel>)") },
    };

    for (const auto& c : cases)
    {
        restore (c.blob);
        EXPECT_EQ (values(), start) << c.what;
    }

    // A length field beyond the data still parses what is there.
    restore (blobWith (0x21324356, 100000, valid));
    // The "truncated" case also claims more than it holds, but its XML breaks off. Here the XML is
    // complete, so dry moves from 60 to 1.
    EXPECT_FLOAT_EQ (values()[Parameter::dry], 1.0f);
}

//==============================================================================
namespace
{
    // Adds block processing to the fixture. A test has to call prepareToPlay itself, or useLayout,
    // which does so, before process. Whether parameters are set before or after that call decides
    // if the block starts at their values or ramps towards them.
    struct FrameTest : ShellTest
    {
        // Runs one block of the given input through the processor and returns it.
        juce::AudioBuffer<float> process (juce::AudioBuffer<float> buffer)
        {
            // The buffer came in by value and is processed in place, so the caller's input stays
            // as it was.
            juce::MidiBuffer midi;
            sayvel.processBlock (buffer, midi);
            return buffer;
        }

        // Fills each channel with one value. When there are fewer values than channels the last
        // one repeats, so { 0.5f } with two channels gives 0.5 on both. The list must hold at
        // least one value.
        static juce::AudioBuffer<float> constant (int channels, int samples, std::initializer_list<float> perChannel)
        {
            juce::AudioBuffer<float> b (channels, samples);
            auto value = perChannel.begin();
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), *(value + juce::jmin (c, (int) perChannel.size() - 1)), samples);
            return b;
        }

        // Sets the layout first and prepares afterwards, so the engine is prepared for the new
        // channels. A failed ASSERT leaves only this helper, not the test that called it.
        void useLayout (Set in, Set out)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (in);
            layout.outputBuses.add (out);
            ASSERT_TRUE (sayvel.setBusesLayout (layout));
            sayvel.prepareToPlay (44100.0, 512);
        }
    };
}

TEST_F (FrameTest, ZeroSampleBlockOnlyMovesTheTargets)
{
    // Prepared while dry is still 0, so the changes below are pending when the empty block
    // arrives. The block picks up the new targets but has no samples to advance the ramps, which
    // is why dry's ramp value stays at 0.
    sayvel.prepareToPlay (44100.0, 512);
    setParameter (sayvel, Parameter::dry, 80.0f);
    setParameter (sayvel, Parameter::input, 12.0f);

    juce::AudioBuffer<float> empty (2, 0);
    process (empty);

    EXPECT_FLOAT_EQ (EngineProbe::rampTarget (sayvel, Parameter::dry), 80.0f);
    EXPECT_FLOAT_EQ (EngineProbe::rampTarget (sayvel, Parameter::input), 12.0f);
    EXPECT_FLOAT_EQ (EngineProbe::rampValue (sayvel, Parameter::dry), 0.0f);
    EXPECT_FALSE (sayvel.getStatus().measuring.load());
}

TEST_F (FrameTest, ParameterChangeRampsLinearlyOverTwentyMilliseconds)
{
    // Preparing before the change makes the ramp start from the default of 0 %. 20 ms at 44100 Hz
    // is 882 samples.
    sayvel.prepareToPlay (44100.0, 512);
    setParameter (sayvel, Parameter::dry, 100.0f);

    const auto out = process (constant (2, 1000, { 0.5f }));
    const auto* y = out.getReadPointer (0);

    // 882 steps from 0 % to 100 %: sample k carries (k + 1) / 882 of the way.
    for (int k : { 0, 1, 440, 880 })
        EXPECT_NEAR (y[k], 0.5f * (float) (k + 1) / 882.0f, 1e-5) << k;

    // At sample 880 the ramp is at 881 / 882, just short of the end. From sample 881 on it must
    // rest exactly on the target, without a rounding remainder, hence the exact comparisons.
    EXPECT_LT (y[880], 0.5f);
    EXPECT_EQ (y[881], 0.5f);
    EXPECT_EQ (y[999], 0.5f);
}

TEST_F (FrameTest, DryPathPassesTheInputClampedAndIgnoresInputGain)
{
    // Set before prepareToPlay, so there is no ramp and even sample 0 carries the full dry level.
    setParameter (sayvel, Parameter::dry, 100.0f);
    setParameter (sayvel, Parameter::input, 30.0f);
    sayvel.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> in (2, 4);
    const float left[] { 1.5f, -3.0f, 0.25f, -0.75f };
    const float right[] { 0.1f, 2.0f, -1.0f, 0.0f };
    in.copyFrom (0, 0, left, 4);
    in.copyFrom (1, 0, right, 4);
    // A loud input opens a note, but no note can end within four samples.
    const auto out = process (in);

    // Only samples beyond full scale change: 1.5 becomes 1 and -3 becomes -1. An input gain of 30
    // dB, about 31.6 times, would push 0.25 to the clamp as well, so its passing unchanged shows
    // that the gain stays out of the dry path.
    const float expectedLeft[] { 1.0f, -1.0f, 0.25f, -0.75f };
    const float expectedRight[] { 0.1f, 1.0f, -1.0f, 0.0f };
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ (out.getSample (0, s), expectedLeft[s]) << s;
        EXPECT_EQ (out.getSample (1, s), expectedRight[s]) << s;
    }
}

TEST_F (FrameTest, DefaultDryLevelSilencesTheGuitar)
{
    sayvel.prepareToPlay (44100.0, 512);
    // 0.001 is -60 dB, below the default threshold of -42 dB, so the input opens no note and
    // anything in the output could only be the guitar itself.
    const auto out = process (constant (2, 256, { 0.001f, -0.001f }));
    EXPECT_EQ (out.getMagnitude (0, 256), 0.0f);
}

TEST_F (FrameTest, ChannelsFollowTheBusLayout)
{
    setParameter (sayvel, Parameter::dry, 100.0f);

    // Mono in, stereo out: the framework hands a two-channel buffer whose second
    // channel holds no input; both outputs carry input channel 0.
    useLayout (Set::mono(), Set::stereo());
    // The 0.9 stands for whatever the unused second channel holds. If it were read as input,
    // output 1 would not be 0.5.
    auto monoToStereo = process (constant (2, 8, { 0.5f, 0.9f }));
    EXPECT_EQ (monoToStereo.getSample (0, 7), 0.5f);
    EXPECT_EQ (monoToStereo.getSample (1, 7), 0.5f);

    useLayout (Set::mono(), Set::mono());
    auto monoToMono = process (constant (1, 8, { 0.5f }));
    EXPECT_EQ (monoToMono.getSample (0, 7), 0.5f);

    useLayout (Set::stereo(), Set::stereo());
    // A different value on each side shows that stereo channels are neither mixed nor swapped.
    auto stereo = process (constant (2, 8, { 0.5f, -0.25f }));
    EXPECT_EQ (stereo.getSample (0, 7), 0.5f);
    EXPECT_EQ (stereo.getSample (1, 7), -0.25f);
}

TEST_F (FrameTest, NonFiniteInputCountsAsSilence)
{
    setParameter (sayvel, Parameter::dry, 100.0f);
    sayvel.prepareToPlay (44100.0, 512);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    juce::AudioBuffer<float> in (2, 4);
    // The finite last sample shows that the bad ones leave no trace: it must come through at its
    // full value straight after them.
    const float left[] { nan, inf, -inf, 0.5f };
    in.copyFrom (0, 0, left, 4);
    in.copyFrom (1, 0, left, 4);
    const auto out = process (in);

    for (int s = 0; s < 3; ++s)
        EXPECT_EQ (out.getSample (0, s), 0.0f) << s;
    EXPECT_EQ (out.getSample (1, 3), 0.5f);
    // Arithmetic on NaN gives NaN again, so one bad sample reaching the envelope could spoil the
    // level for all later blocks even when this output looks right.
    EXPECT_TRUE (std::isfinite (EngineProbe::envelope (sayvel)));
}
