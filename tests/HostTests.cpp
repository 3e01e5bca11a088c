// Loads the built Sayvel.vst3 the way a VST3 host does: through the module's entry
// points and the VST3 interfaces only, with none of the plug-in's own code linked in.
#include "Vst3Host.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include "Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#ifndef SAYVEL_VST3_MODULE
 #error "SAYVEL_VST3_MODULE must name the built plug-in module"
#endif

namespace
{
    using namespace Steinberg;
    using Vst3Host::Instance;
    using Bytes = std::vector<uint8>;

    // A four-character code as the framework packs it: first character in the top byte.
    constexpr uint32 fourCharCode (const char (&code)[5])
    {
        // Each char goes through uint8 first, so a negative char cannot spread its sign bits over
        // the other bytes. "Yxol" (0x59 0x78 0x6F 0x6C) gives 0x59786F6C.
        return (uint32) (uint8) code[0] << 24 | (uint32) (uint8) code[1] << 16
             | (uint32) (uint8) code[2] << 8  | (uint32) (uint8) code[3];
    }

    // The component and controller ids differ only in their second word. Hosts find a plug-in
    // again by its class id, so a changed id would cut existing projects off from it.
    const FUID componentId     (0xABCDEF01, 0x9182FAEB, fourCharCode ("Yxol"), fourCharCode ("Svyl"));
    const FUID controllerId    (0xABCDEF01, 0x1234ABCD, fourCharCode ("Yxol"), fourCharCode ("Svyl"));
    const FUID processorLinkId (0x0101ABAB, 0xABCDEF01, fourCharCode ("Yxol"), fourCharCode ("Svyl"));

    // The text overloads turn SDK strings and ids into std::string, so that the EXPECT macros
    // compare contents instead of pointers and print both sides readably. UTF-16 units from 128 up
    // become '?'. The input must end in a zero.
    std::string text (const char8* s)  { return s; }
    std::string text (const char16* s) { std::string r; for (; *s != 0; ++s) r += *s < 128 ? (char) *s : '?'; return r; }
    // A registry string is 38 characters, braces and hyphens included, so 40 leaves room for the
    // terminating zero.
    std::string text (const FUID& id)  { char8 s[40] {}; id.toRegistryString (s); return s; }

    //==============================================================================
    // The sizeable memory stream that hosts hand to getState and setState.
    class MemoryStream final : public U::Implements<U::Directly<IBStream, ISizeableStream>>
    {
    public:
        MemoryStream() = default;
        // The stream takes its own copy of the bytes and starts reading at position 0.
        explicit MemoryStream (Bytes initial) : bytes (std::move (initial)) {}

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            // A read past the end is cut short, not refused: with 10 bytes, position 8 and a
            // request for 4, n is 2. A position beyond the end or a negative request gives 0, and
            // the caller learns of it only through numBytesRead.
            const auto n = (int32) std::clamp<int64> ((int64) bytes.size() - position, 0, std::max (numBytes, 0));

            if (n > 0)
                std::memcpy (buffer, bytes.data() + position, (size_t) n);

            position += n;

            if (numBytesRead != nullptr)
                *numBytesRead = n;

            return kResultOk;
        }

        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            // Below, the count is cast to size_t, where a negative one would become a huge size.
            if (numBytes < 0)
                return kInvalidArgument;

            // The buffer only ever grows here. Writing 4 bytes at position 8 of 10 makes it 12
            // long, while writing them at position 2 overwrites in place and keeps the tail. A gap
            // left by seeking past the end is filled with zeros.
            bytes.resize (std::max (bytes.size(), (size_t) (position + numBytes)));
            std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
            position += numBytes;

            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;

            return kResultOk;
        }

        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            // Any mode other than set and current counts from the end of the data.
            const auto origin = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();

            // A target before the start is refused and leaves the position alone. A target past
            // the end is allowed, and read and write both cope with it.
            if (origin + pos < 0)
                return kInvalidArgument;

            position = origin + pos;

            if (result != nullptr)
                *result = position;

            return kResultOk;
        }

        tresult PLUGIN_API tell (int64* pos) override
        {
            if (pos == nullptr)
                return kInvalidArgument;

            *pos = position;
            return kResultOk;
        }

        tresult PLUGIN_API getStreamSize (int64& size) override  { size = (int64) bytes.size(); return kResultOk; }
        // The position stays put when the stream shrinks, so it can end up past the end, where
        // read returns 0 bytes.
        tresult PLUGIN_API setStreamSize (int64 size) override   { bytes.resize ((size_t) size); return kResultOk; }

        Bytes bytes;

    private:
        int64 position = 0;
    };

    //==============================================================================
    // The component's saved state: the processor's "VC2!" blob (magic, XML length,
    // XML, zero byte), then the trailer of the framework's VST3 client.
    struct SavedState
    {
        std::string xml;
        // Starts right after the XML's zero byte; neither field holds that zero.
        Bytes trailer;
    };

    // Returns its result through a parameter because the ASSERT macros need a void function. A
    // failed ASSERT leaves only this function, with state incomplete, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void split (const Bytes& bytes, SavedState& state)
    {
        // Nine bytes are the smallest frame: 4 of magic, 4 of length and the zero byte. The check
        // also makes the indexing up to bytes[7] valid.
        ASSERT_GT (bytes.size(), 9u);
        ASSERT_EQ (std::string (bytes.begin(), bytes.begin() + 4), "VC2!");

        // The length is little-endian and leaves out the zero byte: 2C 01 00 00 reads as 0x012C,
        // or 300.
        const auto length = (size_t) bytes[4] | (size_t) bytes[5] << 8 | (size_t) bytes[6] << 16 | (size_t) bytes[7] << 24;
        // Guards the read of bytes[8 + length] in the next check against a length that runs past
        // the data.
        ASSERT_LT (8 + length, bytes.size());
        ASSERT_EQ (bytes[8 + length], 0) << "the length field must end the XML at the zero byte";

        state.xml.assign (bytes.begin() + 8, bytes.begin() + 8 + (long) length);
        state.trailer.assign (bytes.begin() + 9 + (long) length, bytes.end());

        EXPECT_NE (state.xml.find ("<Sayvel>"), std::string::npos) << state.xml;
        EXPECT_EQ (state.xml.substr (state.xml.rfind ('<')), "</Sayvel>") << "the XML must end where the length field says";
        EXPECT_EQ (state.xml.find ('\n'), std::string::npos) << "the XML is written on one line";

        const std::string marker ("JUCEPrivateData");
        // Strictly greater, so that something must precede the marker, and the iterator arithmetic
        // below stays inside the trailer.
        ASSERT_GT (state.trailer.size(), marker.size());
        EXPECT_EQ (std::string (state.trailer.end() - (long) marker.size(), state.trailer.end()), marker);
    }

    // The inverse of split. The length is computed from the XML as it is now, so a test can edit
    // the XML to any size and still get a well-formed frame.
    Bytes join (const SavedState& state)
    {
        const auto n = state.xml.size();
        // Filling with zeros also supplies the zero byte after the XML, at index 8 + n, which
        // nothing below writes.
        Bytes bytes (9 + n + state.trailer.size(), 0);
        std::memcpy (bytes.data(), "VC2!", 4);

        for (size_t i = 0; i < 4; ++i)
            bytes[4 + i] = (uint8) (n >> (8 * i));

        std::copy (state.xml.begin(), state.xml.end(), bytes.begin() + 8);
        std::copy (state.trailer.begin(), state.trailer.end(), bytes.begin() + 9 + (long) n);
        return bytes;
    }

    // Where the value text of one parameter's PARAM element starts in the saved XML.
    size_t valueStart (const std::string& xml, const std::string& id)
    {
        // The key runs from the tag to the value's opening quote, so it matches a whole id only
        // and relies on id being written directly before value.
        const auto key = "<PARAM id=\"" + id + "\" value=\"";
        const auto at = xml.find (key);

        if (at == std::string::npos)
        {
            // ADD_FAILURE records the failure without returning, so it can be used in a function
            // that has a result. Callers must still handle npos.
            ADD_FAILURE() << "no PARAM \"" << id << "\" in " << xml;
            return std::string::npos;
        }

        return at + key.size();
    }

    double paramValue (const std::string& xml, const std::string& id)
    {
        const auto at = valueStart (xml, id);
        // stod stops at the closing quote, so the rest of the XML does no harm. NaN equals
        // nothing, itself included, so a missing parameter also fails the comparisons made with
        // it.
        return at == std::string::npos ? std::numeric_limits<double>::quiet_NaN() : std::stod (xml.substr (at));
    }

    // The four parameters' values in a saved state, in parameter order.
    std::vector<double> paramValues (const std::string& xml)
    {
        std::vector<double> values;
        for (const auto* id : { "input", "threshold", "level", "dry" })
            values.push_back (paramValue (xml, id));
        return values;
    }

    // Works on its own copy of the XML, so the caller's string keeps its value. If the id is
    // missing, valueStart records a failure and the XML comes back unchanged.
    std::string withParamValue (std::string xml, const std::string& id, const std::string& value)
    {
        // Replaces everything up to the closing quote, so the new text may be shorter or longer
        // than the old.
        if (const auto at = valueStart (xml, id); at != std::string::npos)
            xml.replace (at, xml.find ('"', at) - at, value);

        return xml;
    }

    //==============================================================================
    // The built bundle's module, or the one SAYVEL_VST3_MODULE names in the environment
    // (the package test points it into an unpacked package).
    const char* modulePath()
    {
        const auto* path = std::getenv ("SAYVEL_VST3_MODULE");
        return path != nullptr ? path : SAYVEL_VST3_MODULE;
    }

    // Gives each test a freshly entered module, a factory and a host object. Instances are locals
    // of the test body, so they are gone before TearDown leaves the module.
    class HostTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            module.emplace (modulePath());
            ASSERT_TRUE (module->isEntered()) << module->error;

            factory = module->makeFactory();
            ASSERT_NE (factory, nullptr);
        }

        void TearDown() override
        {
            // The factory's code lives in the module, so the reference must be given up before
            // exit is called and the module is destroyed.
            factory = nullptr;

            // TearDown also runs after a fatal failure in SetUp, when the module may not have been
            // entered and there is nothing to exit.
            if (module->isEntered())
            {
                EXPECT_TRUE (module->exit());
            }

            module.reset();
        }

        void open (Instance& instance)
        {
            // An empty string means success; otherwise the text shows up in the failure message.
            // The ASSERT leaves only this function, so tests wrap the call in
            // ASSERT_NO_FATAL_FAILURE to stop as well.
            ASSERT_EQ (Vst3Host::open (instance, *factory, componentId, host), "");
        }

        static Bytes saveState (Vst::IComponent& component)
        {
            // owned takes over the reference the new object starts with, without adding one, so
            // the stream is freed on return, after its bytes have been copied out.
            const auto stream = owned (new MemoryStream);
            EXPECT_EQ (component.getState (stream), kResultOk);
            return stream->bytes;
        }

        // Hands back the result unchecked, because the test with unusable states accepts any
        // result, while the others compare it with kResultOk.
        static tresult loadState (Vst::IComponent& component, const Bytes& bytes)
        {
            return component.setState (owned (new MemoryStream (bytes)));
        }

        // Declared before the factory, so it is destroyed after it even if TearDown did not clear
        // them.
        std::optional<Vst3Host::Module> module;
        IPtr<IPluginFactory> factory;
        IPtr<Vst3Host::HostApplication<>> host = owned (new Vst3Host::HostApplication<> (u"Sayvel host test"));
    };

    //==============================================================================
    template <typename Info>
    void expectClassRecord (const Info& info, const FUID& classId, const char* category)
    {
        EXPECT_EQ (text (FUID::fromTUID (info.cid)), text (classId));
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (text (info.category), category);
        EXPECT_EQ (text (info.name), "Sayvel");

        // PClassInfo has only the four fields checked above. The branch must be if constexpr,
        // since the members below would not compile for it.
        if constexpr (! std::is_same_v<Info, PClassInfo>)
        {
            EXPECT_EQ (info.classFlags, 0u);
            EXPECT_EQ (text (info.subCategories), "Fx|Tools");
            EXPECT_EQ (text (info.vendor), "Yxol");
            EXPECT_EQ (text (info.version), "1.0.0");
            EXPECT_EQ (text (info.sdkVersion), kVstVersionString); // the SDK that JUCE carries
        }
    }

    void expectSayvelFactory (IPluginFactory& factory)
    {
        PFactoryInfo vendor {};
        ASSERT_EQ (factory.getFactoryInfo (&vendor), kResultOk);
        EXPECT_EQ (text (vendor.vendor), "Yxol");
        EXPECT_EQ (text (vendor.url), "");
        EXPECT_EQ (text (vendor.email), "");
        EXPECT_EQ (vendor.flags, 16); // kUnicode: the factory answers getClassInfoUnicode

        // FUnknownPtr asks the factory for the interface and stays null if it is not offered.
        FUnknownPtr<IPluginFactory2> factory2 (&factory);
        FUnknownPtr<IPluginFactory3> factory3 (&factory);
        ASSERT_TRUE (factory2 != nullptr && factory3 != nullptr);

        ASSERT_EQ (factory.countClasses(), 2);

        // The order matters: the index into this array is also the class index passed to the
        // factory.
        const struct { const FUID& id; const char* category; } classes[] {
            { componentId,  "Audio Module Class" },
            { controllerId, "Component Controller Class" },
        };

        for (int32 index = 0; index < 2; ++index)
        {
            SCOPED_TRACE ("class " + std::to_string (index));
            const auto& expected = classes[index];

            PClassInfo info {};
            PClassInfo2 info2 {};
            PClassInfoW infoW {};
            ASSERT_EQ (factory.getClassInfo (index, &info), kResultOk);
            ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
            ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), kResultOk);

            expectClassRecord (info, expected.id, expected.category);
            expectClassRecord (info2, expected.id, expected.category);
            expectClassRecord (infoW, expected.id, expected.category);
        }
    }

    struct ExpectedParameter
    {
        Vst::ParamID id;
        const char* title;
        // Normalised to 0..1, as VST3 hosts see every parameter, not in the unit of the title.
        double defaultValue;
        // 0 means continuous; 1 means a switch with two states.
        int32 stepCount;
        bool bypass;
    };

    // The fractions follow from linear ranges: input starts at -12 dB and spans 42, so 0 dB is
    // 12/42; threshold starts at -72 and spans 60, so -42 dB is 30/60; speech starts at -36 and
    // spans 42, so -6 dB is 30/42. The first four rows must keep the order of the Parameter
    // indices and of paramValues. Hosts store automation by id.
    constexpr ExpectedParameter expectedParameters[] {
        { 100358090,  "Input (dB)",     12.0 / 42.0, 0, false },
        { 602006635,  "Threshold (dB)", 0.5,         0, false },
        { 102865796,  "Speech (dB)",    30.0 / 42.0, 0, false },
        { 99755,      "Guitar (%)",     0.0,         0, false },
        { 1652125811, "Bypass",         0.0,         1, true  },
    };
}

//==============================================================================
TEST_F (HostTest, FactoryDescribesTheVendorAndItsTwoClasses)
{
    expectSayvelFactory (*factory);
}

TEST_F (HostTest, EachFactoryCallGivesANewFactoryWithTheSameClasses)
{
    const auto second = module->makeFactory();
    ASSERT_NE (second, nullptr);
    // Both factories are alive here, so different addresses do mean different objects.
    EXPECT_NE (second.get(), factory.get());
    expectSayvelFactory (*second);
}

TEST_F (HostTest, ComponentNamesItsControllerAndOffersTheProcessorLink)
{
    Instance instance;
    ASSERT_NO_FATAL_FAILURE (open (instance));

    TUID controllerClass {};
    ASSERT_EQ (instance.component->getControllerClassId (controllerClass), kResultOk);
    EXPECT_EQ (text (FUID::fromTUID (controllerClass)), text (controllerId));

    // The controller finds its processor through this private interface of the component.
    FUnknown* link = nullptr;
    ASSERT_EQ (instance.component->queryInterface (processorLinkId, reinterpret_cast<void**> (&link)), kResultOk);
    ASSERT_NE (link, nullptr);
    // A successful queryInterface adds a reference, which must be given back here or the component
    // would outlive the test.
    link->release();
}

TEST_F (HostTest, ComponentHasOneAudioBusEachWayAndNoEventBuses)
{
    Instance instance;
    ASSERT_NO_FATAL_FAILURE (open (instance));
    auto& component = *instance.component;

    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kOutput), 0);

    for (const auto& [direction, name] : { std::pair { Vst::kInput, "Guitar" }, std::pair { Vst::kOutput, "Output" } })
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (component.getBusCount (Vst::kAudio, direction), 1);

        Vst::BusInfo bus {};
        ASSERT_EQ (component.getBusInfo (Vst::kAudio, direction, 0, bus), kResultOk);
        EXPECT_EQ (text (bus.name), name);
        EXPECT_EQ (bus.busType, Vst::kMain);
        EXPECT_NE (bus.flags & Vst::BusInfo::kDefaultActive, 0u);
        EXPECT_EQ (bus.channelCount, 2);
    }

    FUnknownPtr<Vst::IAudioProcessor> processor (instance.component);
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
    // Only 32-bit samples are supported, which is why the processing test sets up kSample32.
    EXPECT_EQ (processor->canProcessSampleSize (Vst::kSample64), kResultFalse);
}

TEST_F (HostTest, ControllerListsTheFourParametersThenTheBypass)
{
    Instance instance;
    ASSERT_NO_FATAL_FAILURE (open (instance));
    auto& controller = *instance.controller;

    // Fatal, because the loop uses the controller's count to index expectedParameters.
    ASSERT_EQ (controller.getParameterCount(), (int32) std::size (expectedParameters));

    for (int32 index = 0; index < controller.getParameterCount(); ++index)
    {
        const auto& expected = expectedParameters[index];
        SCOPED_TRACE (expected.title);

        Vst::ParameterInfo info {};
        ASSERT_EQ (controller.getParameterInfo (index, info), kResultOk);
        EXPECT_EQ (info.id, expected.id);
        EXPECT_EQ (text (info.title), expected.title);
        EXPECT_EQ (info.stepCount, expected.stepCount);
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsBypass) != 0, expected.bypass);
        EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsProgramChange, 0);

        if (! expected.bypass)
        {
            EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0);
        }

        EXPECT_NEAR (info.defaultNormalizedValue, expected.defaultValue, 1e-4);
        // A new instance must also stand at the default, not merely report it.
        EXPECT_NEAR (controller.getParamNormalized (expected.id), expected.defaultValue, 1e-4);
    }
}

TEST_F (HostTest, ComponentStateCarriesChangedValuesIntoAFreshInstance)
{
    Instance first;
    ASSERT_NO_FATAL_FAILURE (open (first));

    SavedState saved;
    ASSERT_NO_FATAL_FAILURE (split (saveState (*first.component), saved));
    // The XML holds plain values in dB and percent, unlike the normalised ones of the controller.
    // These are the defaults.
    EXPECT_EQ (paramValues (saved.xml), (std::vector<double> { 0.0, -42.0, -6.0, 0.0 }));

    auto edited = saved;
    // Two values change and two stay, so the test shows both that edits arrive and that they do
    // not disturb their neighbours.
    edited.xml = withParamValue (withParamValue (saved.xml, "threshold", "-30"), "dry", "75");

    Instance second;
    ASSERT_NO_FATAL_FAILURE (open (second));
    EXPECT_EQ (loadState (*second.component, join (edited)), kResultOk);

    SavedState restored;
    ASSERT_NO_FATAL_FAILURE (split (saveState (*second.component), restored));
    EXPECT_EQ (paramValues (restored.xml), (std::vector<double> { 0.0, -30.0, -6.0, 75.0 }));
    EXPECT_EQ (restored.trailer, saved.trailer);

    // A host then hands the same state to the controller, which shows the new values.
    auto& controller = *second.controller;
    EXPECT_EQ (controller.setComponentState (owned (new MemoryStream (join (edited)))), kResultOk);
    // -30 dB lies 42 above the range's start of -72, out of a span of 60, which gives 0.7.
    EXPECT_NEAR (controller.getParamNormalized (expectedParameters[Parameter::threshold].id), 42.0 / 60.0, 1e-4);
    EXPECT_NEAR (controller.getParamNormalized (expectedParameters[Parameter::dry].id), 0.75, 1e-4);
    EXPECT_NEAR (controller.getParamNormalized (expectedParameters[Parameter::input].id), expectedParameters[Parameter::input].defaultValue, 1e-4);
}

TEST_F (HostTest, UnusableStateLeavesTheComponentAsItWas)
{
    Instance instance;
    ASSERT_NO_FATAL_FAILURE (open (instance));
    auto& component = *instance.component;

    SavedState saved;
    ASSERT_NO_FATAL_FAILURE (split (saveState (component), saved));
    // Moves the threshold off its default of -42, so that a bad state that resets the component
    // would be noticed too.
    saved.xml = withParamValue (saved.xml, "threshold", "-30");
    ASSERT_EQ (loadState (component, join (saved)), kResultOk);

    const auto before = saveState (component);
    SavedState current;
    ASSERT_NO_FATAL_FAILURE (split (before, current));
    ASSERT_EQ (paramValue (current.xml, "threshold"), -30.0);

    auto wrongMagic = before;
    wrongMagic[0] = 'X';

    auto zeroLength = before;
    // With length 0, the byte where the terminating zero belongs is the first character of the
    // XML.
    std::fill (zeroLength.begin() + 4, zeroLength.begin() + 8, 0);

    auto garbled = current;
    // Swapping one character for another keeps the length, so the frame stays valid and only the
    // XML is broken.
    std::replace (garbled.xml.begin(), garbled.xml.end(), '<', '#');

    auto foreign = current;
    // Well-formed XML in a valid frame, with the wrong root element. Its threshold of -60 would
    // show up in the saved state if it were applied.
    foreign.xml = "<Other><PARAM id=\"threshold\" value=\"-60\"/></Other>";

    const struct { const char* name; Bytes bytes; } cases[] {
        { "empty",                 {} },
        { "eight bytes",           Bytes (before.begin(), before.begin() + 8) },
        { "wrong magic",           wrongMagic },
        { "zero length field",     zeroLength },
        { "garbled XML",           join (garbled) },
        { "truncated",             Bytes (before.begin(), before.begin() + (long) before.size() / 2) },
        { "another plug-in's XML", join (foreign) },
        { "random bytes",          Bytes (300, 0xA5) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The result is left unchecked; what counts is the state afterwards.
        loadState (component, c.bytes);
        // Compares the whole state byte for byte, trailer included. All cases share one instance,
        // so a change made by one would also fail those after it.
        EXPECT_EQ (saveState (component), before);
    }
}

TEST_F (HostTest, ProcessesABlockOfSilenceOnStereoBuses)
{
    Instance instance;
    ASSERT_NO_FATAL_FAILURE (open (instance));

    FUnknownPtr<Vst::IAudioProcessor> processor (instance.component);
    ASSERT_NE (processor, nullptr);

    // Buses start inactive in VST3; hosts switch on the ones flagged default-active.
    ASSERT_EQ (instance.component->activateBus (Vst::kAudio, Vst::kInput, 0, true), kResultOk);
    ASSERT_EQ (instance.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true), kResultOk);

    constexpr int32 blockSize = 512;
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 44100.0 };
    // VST3 fixes this order: set up while inactive, then activate, then start processing. The end
    // of the test undoes it in reverse.
    ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
    ASSERT_EQ (instance.component->setActive (true), kResultOk);
    ASSERT_EQ (processor->setProcessing (true), kResultOk);

    std::vector<float> input (2 * blockSize, 0.0f);
    // Prefilled with NaN, so any sample that process does not write fails the isfinite check.
    std::vector<float> output (2 * blockSize, std::numeric_limits<float>::quiet_NaN());
    // Each vector holds both channels one after the other; the second starts at sample 512.
    float* inputChannels[] { input.data(), input.data() + blockSize };
    float* outputChannels[] { output.data(), output.data() + blockSize };

    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = outputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputChannels;
    outputBus.channelBuffers32 = outputChannels;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    // Must not exceed the block size given to setupProcessing.
    data.numSamples = blockSize;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;

    EXPECT_EQ (processor->process (data), kResultOk);
    EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float s) { return std::isfinite (s); }));

    EXPECT_EQ (processor->setProcessing (false), kResultOk);
    EXPECT_EQ (instance.component->setActive (false), kResultOk);
}

// Saved projects hold the component's state of the version that saved them
// (fixtures/README.md): this version's component restores it, and so does the
// controller that the host hands the same state to.
TEST_F (HostTest, RestoresTheStateThatVersionOneSaved)
{
    std::ifstream file (SAYVEL_FIXTURES "/state-1.0.0.bin", std::ios::binary);
    // Without this check a missing file would read as an empty state and fail later with a less
    // helpful message.
    ASSERT_TRUE (file.is_open());
    const Bytes saved { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };

    Instance instance;
    ASSERT_NO_FATAL_FAILURE (open (instance));
    ASSERT_EQ (loadState (*instance.component, saved), kResultOk);

    SavedState restored;
    ASSERT_NO_FATAL_FAILURE (split (saveState (*instance.component), restored));
    // None of the four is a default, so a value that was not restored cannot pass by chance.
    EXPECT_EQ (paramValues (restored.xml), (std::vector<double> { 6.5, -30.25, -12.75, 62.5 }));

    auto& controller = *instance.controller;
    ASSERT_EQ (controller.setComponentState (owned (new MemoryStream (saved))), kResultOk);
    // The same values on the ranges of expectedParameters: 6.5 + 12 = 18.5, -30.25 + 72 = 41.75,
    // -12.75 + 36 = 23.25, and 62.5 percent. The bypass is not covered.
    const double normalised[] { 18.5 / 42.0, 41.75 / 60.0, 23.25 / 42.0, 0.625 };

    for (size_t i = 0; i < std::size (normalised); ++i)
        EXPECT_NEAR (controller.getParamNormalized (expectedParameters[i].id), normalised[i], 1e-6) << expectedParameters[i].title;
}
