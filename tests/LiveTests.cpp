// sayvel-live against a real JACK server (LiveHarness.h). A client of the test's own
// plays the guitar fixture into sayvel-live's input and records its output.
#include "LiveHarness.h"
#include "Player.h"
#include "WavFixtures.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <functional>
#include <sys/stat.h>

namespace
{
    // Plays a take on its output port once told to and records its two input ports for
    // the take's length and the tail after it.
    class TestClient
    {
    public:
        TestClient (const juce::AudioBuffer<float>& takeToPlay, int tailSamples)
            : take (takeToPlay), recording (2, take.getNumSamples() + tailSamples)
        {
            client = jack_client_open ("sayvel-test", JackNoStartServer, nullptr);

            if (client == nullptr)
                return;

            hum = jack_port_register (client, "hum", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            guitar = jack_port_register (client, "guitar", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            quiet = jack_port_register (client, "quiet", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            left = jack_port_register (client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            right = jack_port_register (client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            jack_set_process_callback (client, [] (jack_nframes_t n, void* self) { return static_cast<TestClient*> (self)->process ((int) n); }, this);
            jack_activate (client);
        }

        ~TestClient()
        {
            if (client != nullptr)
                jack_client_close (client);
        }

        bool isOpen() const { return client != nullptr; }
        // Its second output carries the guitar; only that one reaches sayvel-live.
        bool isWired() const
        {
            return jack_port_connected (hum) == 0 && jack_port_connected (quiet) == 0 && jack_port_connected (guitar) > 0 && jack_port_connected (left) > 0 && jack_port_connected (right) > 0;
        }

        int connections() const
        {
            return jack_port_connected (hum) + jack_port_connected (quiet) + jack_port_connected (guitar) + jack_port_connected (left) + jack_port_connected (right);
        }

        // Freewheeling, the server runs its cycles one after the other, as fast as its
        // clients go, so that the take plays in a fraction of its length.
        void play()
        {
            jack_set_freewheel (client, 1);  // first, so that no timed cycle, which a busy machine may miss, carries the take
            playing = true;
        }
        // In the server's own time, for a test that acts while the take plays.
        void playInRealTime() { playing = true; }
        double secondsPlayed() const { return position.load() / (double) fixtureRate; }

        // As a patchbay connects or disconnects two ports, by their names.
        bool rewire (const char* from, const char* to, bool connect)
        {
            return (connect ? jack_connect (client, from, to) : jack_disconnect (client, from, to)) == 0;
        }

        bool isDone() const { return position.load() >= recording.getNumSamples(); }
        void stopFreewheeling() { jack_set_freewheel (client, 0); }
        const juce::AudioBuffer<float>& recorded() const { return recording; }

    private:
        int process (int numSamples)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (guitar, (jack_nframes_t) numSamples));
            juce::FloatVectorOperations::clear (out, numSamples);
            juce::FloatVectorOperations::fill (static_cast<float*> (jack_port_get_buffer (hum, (jack_nframes_t) numSamples)), 0.5f, numSamples);
            juce::FloatVectorOperations::clear (static_cast<float*> (jack_port_get_buffer (quiet, (jack_nframes_t) numSamples)), numSamples);
            const auto start = position.load();

            if (! playing || start >= recording.getNumSamples())
                return 0;

            if (const auto n = juce::jlimit (0, numSamples, take.getNumSamples() - start); n > 0)
                juce::FloatVectorOperations::copy (out, take.getReadPointer (0, start), n);

            const auto n = juce::jmin (numSamples, recording.getNumSamples() - start);

            recording.copyFrom (0, start, static_cast<float*> (jack_port_get_buffer (left, (jack_nframes_t) numSamples)), n);
            recording.copyFrom (1, start, static_cast<float*> (jack_port_get_buffer (right, (jack_nframes_t) numSamples)), n);
            position = start + n;
            return 0;
        }

        const juce::AudioBuffer<float>& take;
        juce::AudioBuffer<float> recording;
        jack_client_t* client = nullptr;
        jack_port_t* hum = nullptr;
        jack_port_t* guitar = nullptr;
        jack_port_t* quiet = nullptr;
        jack_port_t* left = nullptr;
        jack_port_t* right = nullptr;
        std::atomic<bool> playing { false };
        std::atomic<int> position { 0 };
    };

    class LiveTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder.deleteRecursively();
            ASSERT_TRUE (folder.createDirectory());
            setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override { folder.deleteRecursively(); }

        std::unique_ptr<Program> live (juce::StringArray args)
        {
            args.insert (0, SAYVEL_LIVE);
            args.insert (1, "--headless");
            return std::make_unique<Program> (args, folder, "live");
        }

        // sayvel-live on the test client's ports, the guitar on its second, once wired.
        std::unique_ptr<Program> liveOn (const TestClient& client, const juce::StringArray& more)
        {
            auto args = juce::StringArray { "--device", "JACK:sayvel-test", "--input-channel", "1" };
            args.addArray (more);
            auto program = live (args);
            // A program's start (the word bank decoded, JACK opened) can take seconds on a
            // loaded machine; only a start that fails waits this long.
            EXPECT_TRUE (eventually ([&] { return client.isWired(); }, 10s)) << program->errors();
            return program;
        }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sayvel-live-test-" + juce::String (getpid()));
        const juce::File settings = folder.getChildFile ("sayvel").getChildFile ("sayvel-live.xml");
    };

    // The first sample, from `from`, louder than a quiet word's first wave.
    int speechOnset (const juce::AudioBuffer<float>& audio, int from = 0)
    {
        for (int i = from; i < audio.getNumSamples(); ++i)
            if (std::abs (audio.getSample (0, i)) > 0.003f)
                return i;

        return -1;
    }

    struct WordLine { double seconds; juce::String rest; };

    std::vector<WordLine> wordLines (const juce::String& output)
    {
        std::vector<WordLine> lines;

        for (const auto& line : juce::StringArray::fromLines (output.trim()))
            if (line.contains (" s "))
                lines.push_back ({ line.upToFirstOccurrenceOf (" s ", false, false).getDoubleValue(), line.fromFirstOccurrenceOf (" s ", false, false) });

        return lines;
    }

    // What sayvel-render prints of a file with the seed the live tests use.
    std::vector<WordLine> renderedWords (const juce::File& folder, const juce::File& file)
    {
        Program render ({ SAYVEL_RENDER, "--seed", "7", file.getFullPathName() }, folder, "render");
        EXPECT_EQ (render.wait (20s), 0) << render.errors();
        return wordLines (render.output());
    }

    // sayvel-live's word lines against sayvel-render's: the same words of the same notes,
    // each at its distance from the first, distanceOf (i) seconds, to within tolerance.
    void expectWordsAsRendered (const juce::String& output, const std::vector<WordLine>& rendered,
                                const std::function<double (size_t)>& distanceOf, double tolerance)
    {
        const auto words = wordLines (output);
        ASSERT_EQ (words.size(), rendered.size()) << output;

        for (size_t i = 0; i < words.size(); ++i)
        {
            EXPECT_EQ (words[i].rest, rendered[i].rest) << i;
            EXPECT_NEAR (words[i].seconds - words[0].seconds, distanceOf (i), tolerance) << i;
        }
    }

    // The staccato run's words begin one every 5953 samples.
    double staccatoDistance (size_t i) { return (double) i * 5953.0 / fixtureRate; }

    // The capture side of a virtual ALSA device, ALSA's file plugin over its null one,
    // which reads its input from a FIFO and so runs only as fast as the FIFO is fed:
    // silence until play(), then the take and a second of silence, then silence for
    // as long as it is read. Chunks of at most PIPE_BUF bytes go in whole or not at all.
    class FifoFeeder
    {
    public:
        FifoFeeder (const juce::File& fifo, const juce::AudioBuffer<float>& takeToPlay) : take (takeToPlay)
        {
            mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
            // Opened for reading too, so that opening neither waits for a reader nor
            // fails without one.
            fd = open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            feeder = std::thread ([this] { feed(); });
        }

        ~FifoFeeder()
        {
            stopping = true;
            feeder.join();

            if (fd >= 0)
                close (fd);
        }

        bool isOpen() const { return fd >= 0; }
        void play() { playing = true; }
        bool isDone() const { return position.load() >= take.getNumSamples() + fixtureRate; }

    private:
        void feed()
        {
            std::array<float, 512> chunk {};

            while (! stopping && fd >= 0)
            {
                // Read once: a chunk of silence must not count as one of the take.
                const auto isPlaying = playing.load();
                const auto start = position.load();
                chunk.fill (0.0f);

                if (isPlaying && start < take.getNumSamples())
                    std::copy_n (take.getReadPointer (0, start), juce::jmin ((int) chunk.size(), take.getNumSamples() - start), chunk.begin());

                if (write (fd, chunk.data(), sizeof (chunk)) == (ssize_t) sizeof (chunk))
                {
                    if (isPlaying)
                        position = start + (int) chunk.size();
                }
                else
                {
                    std::this_thread::sleep_for (1ms);
                }
            }
        }

        const juce::AudioBuffer<float>& take;
        int fd = -1;
        std::thread feeder;
        std::atomic<bool> playing { false }, stopping { false };
        std::atomic<int> position { 0 };
    };

    juce::File fixture() { return juce::File (SAYVEL_FIXTURES).getChildFile ("guit_harmonics.wav"); }

    // The staccato run (Player.h) as a 16-bit WAV file, which the render and the test
    // client both read, after two periods of 8192 samples of silence: a server that is
    // starting to freewheel may drop a cycle of a busy machine's.
    juce::File writeStaccatoRun (const juce::File& folder)
    {
        auto run = staccatoRun (fixtureRate);
        run.insert (run.begin(), 2 * 8192, 0.0f);
        const auto wav = makeWav (1, fixtureRate, (int) run.size(), [&] (int, int i) { return (int16_t) juce::roundToInt (run[(size_t) i] * 32767.0f); });
        const auto file = folder.getChildFile ("staccato.wav");
        EXPECT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));
        return file;
    }
}

// The take through sayvel-live on the JACK server says what sayvel-render says of it at
// the same rate, period and threshold: the same words of the same notes, at the same
// distances, and the speech begins in the recording where it does in the render, to
// one period (the test client hears sayvel-live's output one period late). The guitar
// comes in on the client's second port, which --input-channel 1 chooses.
TEST_F (LiveTest, SpeaksTheFixtureAsSayvelRenderDoes)
{
    const auto take = readWav (fixture());
    ASSERT_EQ (take.sampleRate, fixtureRate);
    const auto common = juce::StringArray { "--seed", "7", "--threshold", "-30" };

    auto renderArgs = juce::StringArray { SAYVEL_RENDER, "--block", juce::String (period) };
    renderArgs.addArray (common);
    renderArgs.addArray ({ fixture().getFullPathName(), folder.getChildFile ("render.wav").getFullPathName() });
    Program render (renderArgs, folder, "render");
    ASSERT_EQ (render.wait (20s), 0) << render.errors();
    const auto rendered = readWav (folder.getChildFile ("render.wav"));
    const auto expectedWords = wordLines (render.output());
    ASSERT_EQ (expectedWords.size(), 3u) << render.output();

    JackServer server (folder);
    TestClient client (take.audio, rendered.audio.getNumSamples() - take.audio.getNumSamples());
    ASSERT_TRUE (client.isOpen());
    const auto program = liveOn (client, common);
    ASSERT_TRUE (client.isWired());

    client.play();
    ASSERT_TRUE (eventually ([&] { return client.isDone(); }, 10s));
    client.stopFreewheeling();

    // The status line, on request: the device and the last word.
    program->signal (SIGUSR1);
    EXPECT_TRUE (eventually ([&] { return program->errors().contains ("JACK \"sayvel-test\", 44100 Hz, 512 samples"); })) << program->errors();
    EXPECT_TRUE (program->errors().contains ("last word " + expectedWords.back().rest.fromLastOccurrenceOf (" ", false, false))) << program->errors();

    program->signal (SIGINT);
    ASSERT_EQ (program->wait (5s), 0) << program->errors();

    const auto words = wordLines (program->output());
    ASSERT_EQ (words.size(), expectedWords.size()) << program->output();
    const auto blockSeconds = (double) period / fixtureRate;

    for (size_t i = 0; i < words.size(); ++i)
    {
        EXPECT_EQ (words[i].rest, expectedWords[i].rest);
        EXPECT_NEAR (words[i].seconds - words[0].seconds, expectedWords[i].seconds - expectedWords[0].seconds, blockSeconds + 0.01);
    }

    const auto renderedOnset = speechOnset (rendered.audio);
    ASSERT_GT (renderedOnset, 0);
    EXPECT_NEAR (speechOnset (client.recorded()), renderedOnset, period);
}

// A patchbay re-wires sayvel-live while it measures the take's long note (0.4 s to
// 2.2 s): JACK's device restarts at each change, at the same rate and period, and the
// engine goes on as it was: the same words of the same classes as sayvel-render's. A
// second source on the port before the guitar's moves the guitar's place among the
// connected inputs: the hum of one would hold the note, the silence of another would
// end it, were either taken for the guitar. Once the take is over and the guitar's
// source leaves, the status still names the last word.
TEST_F (LiveTest, RewiringMidNoteLosesNoWord)
{
    const auto take = readWav (fixture());
    const auto common = juce::StringArray { "--seed", "7", "--threshold", "-30" };
    auto renderArgs = juce::StringArray { SAYVEL_RENDER, "--block", juce::String (period) };
    renderArgs.addArray (common);
    renderArgs.add (fixture().getFullPathName());
    Program render (renderArgs, folder, "render");
    ASSERT_EQ (render.wait (20s), 0) << render.errors();
    const auto expectedWords = wordLines (render.output());
    ASSERT_EQ (expectedWords.size(), 3u) << render.output();

    JackServer server (folder);
    TestClient client (take.audio, fixtureRate);
    ASSERT_TRUE (client.isOpen());
    const auto program = liveOn (client, common);
    ASSERT_TRUE (client.isWired());
    client.playInRealTime();

    const struct { double atSeconds; const char* from; const char* to; bool connect; } steps[] {
        { 0.8, "Sayvel:out_2", "sayvel-test:right", false },  // an output unplugged
        { 1.0, "Sayvel:out_2", "sayvel-test:right", true },   // and plugged in again
        { 1.2, "sayvel-test:quiet", "Sayvel:in_1", true },    // a second source
        { 1.4, "Sayvel:out_1", "sayvel-test:right", true },   // an output to a second input
        { 1.5, "sayvel-test:quiet", "Sayvel:in_1", false },
        { 1.6, "sayvel-test:hum", "Sayvel:in_1", true },      // and another
        { 1.8, "sayvel-test:hum", "Sayvel:in_1", false },
        { 1.9, "Sayvel:out_1", "sayvel-test:right", false },
    };

    for (const auto& step : steps)
    {
        ASSERT_TRUE (eventually ([&] { return client.secondsPlayed() >= step.atSeconds; }, 5s));
        EXPECT_TRUE (client.rewire (step.from, step.to, step.connect)) << step.from << " " << step.to;
    }

    ASSERT_TRUE (eventually ([&] { return client.isDone(); }, 10s));
    EXPECT_TRUE (client.rewire ("sayvel-test:guitar", "Sayvel:in_2", false));
    std::this_thread::sleep_for (200ms);
    program->signal (SIGUSR1);
    const auto lastWord = expectedWords.back().rest.fromLastOccurrenceOf (" ", false, false);
    EXPECT_TRUE (eventually ([&] { return program->errors().contains ("waiting for a note; last word " + lastWord + " ("); })) << program->errors();

    program->signal (SIGINT);
    ASSERT_EQ (program->wait (5s), 0) << program->errors();

    // The server runs in time here, and a busy machine may miss a cycle, which shortens
    // a note by a period: the words and their classes are compared, not the notes' lengths.
    const auto classAndWord = [] (const WordLine& line) { return line.rest.fromFirstOccurrenceOf (" ms ", false, false).trim(); };
    const auto words = wordLines (program->output());
    ASSERT_EQ (words.size(), expectedWords.size()) << program->output();

    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ (classAndWord (words[i]), classAndWord (expectedWords[i])) << i;
}

// The staccato run through sayvel-live at every period JACK allows it, up to 8192
// samples (186 ms, in which two words can begin): every word that sayvel-render prints,
// the same words of the same notes, each printed at the end of the slice (at most the
// hold, 40 ms) in which it began, so one every 135 ms to a slice and the lines' 10 ms.
TEST_F (LiveTest, StaccatoRunSpeaksEveryWordAtEveryPeriod)
{
    const auto file = writeStaccatoRun (folder);
    const auto take = readWav (file);
    const auto expectedWords = renderedWords (folder, file);
    ASSERT_EQ (expectedWords.size(), 30u);

    for (const auto periodSamples : { 64, 256, 1024, 4096, 8192 })
    {
        SCOPED_TRACE (juce::String (periodSamples) + "-sample periods");
        JackServer server (folder, periodSamples);
        TestClient client (take.audio, periodSamples * 2);
        ASSERT_TRUE (client.isOpen());
        const auto program = liveOn (client, { "--seed", "7" });
        ASSERT_TRUE (client.isWired());

        client.play();
        ASSERT_TRUE (eventually ([&] { return client.isDone(); }, 20s));
        client.stopFreewheeling();
        std::this_thread::sleep_for (50ms);  // the message thread prints every 10 ms
        program->signal (SIGINT);
        ASSERT_EQ (program->wait (5s), 0) << program->errors();
        expectWordsAsRendered (program->output(), expectedWords, staccatoDistance, juce::jmin (periodSamples, 1764) / (double) fixtureRate + 0.01);
    }
}

// The same run through ALSA, on a virtual device that the test defines in its own
// asoundrc (no sound card): the file plugin reads the device's capture from a FIFO that
// the test feeds, and writes its playback away. It prints the words sayvel-render prints,
// at their distances to one 512-sample period and the lines' 10 ms.
TEST_F (LiveTest, StaccatoRunThroughAVirtualAlsaDevice)
{
    const auto file = writeStaccatoRun (folder);
    const auto take = readWav (file);
    const auto expectedWords = renderedWords (folder, file);
    ASSERT_EQ (expectedWords.size(), 30u);

    const auto fifo = folder.getChildFile ("capture.fifo");
    FifoFeeder feeder (fifo, take.audio);
    ASSERT_TRUE (feeder.isOpen());
    ASSERT_TRUE (folder.getChildFile (".asoundrc").replaceWithText ("pcm.sayveltest {\n"
                                                                   "    type file\n"
                                                                   "    slave.pcm null\n"
                                                                   "    file \"/dev/null\"\n"
                                                                   "    infile \"" + fifo.getFullPathName() + "\"\n"
                                                                   "    format raw\n"
                                                                   "    hint { show on description \"Sayvel test device\" }\n"
                                                                   "}\n"));

    // ALSA reads ~/.asoundrc: the programs started here see the test's folder as home.
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    Program list ({ SAYVEL_LIVE, "--list-devices" }, folder, "list");
    const auto program = live ({ "--device", "ALSA:Sayvel test device", "--rate", "44100", "--buffer", "512", "--seed", "7" });
    setenv ("HOME", home.toRawUTF8(), 1);

    EXPECT_EQ (list.wait (5s), 0) << list.errors();
    EXPECT_TRUE (list.output().contains ("  --device ALSA:Sayvel test device\n")) << list.output();

    ASSERT_TRUE (eventually ([&] { return program->errors().contains ("playing through ALSA \"Sayvel test device\" at 44100 Hz, 512 samples"); }, 10s))
        << program->errors();
    feeder.play();
    ASSERT_TRUE (eventually ([&] { return feeder.isDone() && wordLines (program->output()).size() >= expectedWords.size(); }, 20s))
        << program->output() << program->errors();
    program->signal (SIGINT);
    ASSERT_EQ (program->wait (10s), 0) << program->errors();
    expectWordsAsRendered (program->output(), expectedWords, staccatoDistance, 512.0 / fixtureRate + 0.01);
}

// Each fault: what sayvel-live says, its exit code, and what the settings file holds
// afterwards: the last good settings, never a damaged or half-written file.
TEST_F (LiveTest, Faults)
{
    enum class Fault { none, noServer, serverKilled, interrupted, damagedSettings };
    enum class SettingsAfter { unchanged, saved };

    const struct Case
    {
        const char* name;
        Fault fault;
        juce::StringArray args;
        int exitCode;
        const char* message;
        SettingsAfter settingsAfter;
    } cases[] {
        { "no server",        Fault::noServer,        { "--device", "JACK" }, 1, "no server is running", SettingsAfter::unchanged },
        { "unknown --device", Fault::none,            { "--device", "FOO" },  1, "unknown device type \"FOO\"", SettingsAfter::unchanged },
        { "unknown JACK client", Fault::none,         { "--device", "JACK:nobody" }, 1, "No such device: nobody", SettingsAfter::unchanged },
        { "no such input",    Fault::none,            { "--input-channel", "2" }, 1, "input channel 2 does not exist: JACK \"system\"", SettingsAfter::unchanged },
        { "SIGINT",           Fault::interrupted,     { "--threshold", "-25" }, 0, "settings saved in", SettingsAfter::saved },
        { "damaged settings", Fault::damagedSettings, { "--threshold", "-25" }, 0, "is not a settings file of sayvel-live", SettingsAfter::saved },
        { "server killed",    Fault::serverKilled,    { "--threshold", "-25" }, 2, "the JACK server went away", SettingsAfter::saved },
    };

    // A good file from an earlier run, with the threshold at -30 dB.
    const auto goodSettings = [&]
    {
        JackServer server (folder);
        const auto program = live ({ "--threshold", "-30" });
        EXPECT_TRUE (eventually ([&] { return program->errors().contains ("playing through"); })) << program->errors();
        program->signal (SIGTERM);
        EXPECT_EQ (program->wait (5s), 0) << program->errors();
        return settings.loadFileAsString();
    }();
    ASSERT_TRUE (goodSettings.contains ("deviceType=\"JACK\""));

    const auto savedThreshold = [&]
    {
        const auto xml = juce::parseXML (settings);
        juce::MemoryBlock state;

        if (xml == nullptr || xml->getChildByName ("PROCESSOR") == nullptr
            || ! state.fromBase64Encoding (xml->getChildByName ("PROCESSOR")->getStringAttribute ("state")))
            return std::numeric_limits<double>::quiet_NaN();

        const auto parameters = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        const auto* threshold = parameters != nullptr ? parameters->getChildByAttribute ("id", "threshold") : nullptr;
        return threshold != nullptr ? threshold->getDoubleAttribute ("value") : std::numeric_limits<double>::quiet_NaN();
    };
    ASSERT_EQ (savedThreshold(), -30.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto damaged = juce::String ("<?xml version=\"1.0\"?><SAYVEL-LIVE><PROCESSOR state=\"not base 64\"");
        ASSERT_TRUE (settings.replaceWithText (c.fault == Fault::damagedSettings ? damaged : goodSettings));
        settings.getSiblingFile ("sayvel-live.xml.damaged").deleteFile();

        std::optional<JackServer> server;

        if (c.fault != Fault::noServer)
            server.emplace (folder);
        else
            setenv ("JACK_DEFAULT_SERVER", "sayvel-test-never-started", 1);  // the test server may be another test's now

        const auto program = live (c.args);

        if (c.exitCode != 1)
        {
            ASSERT_TRUE (eventually ([&] { return program->errors().contains ("playing through"); })) << program->errors();

            if (c.fault == Fault::serverKilled)
                server->kill();
            else
                program->signal (SIGINT);
        }

        EXPECT_EQ (program->wait (5s), c.exitCode) << program->errors();
        EXPECT_TRUE (program->errors().contains (c.message)) << program->errors();

        if (c.settingsAfter == SettingsAfter::unchanged)
        {
            EXPECT_EQ (settings.loadFileAsString(), goodSettings);
        }
        else
        {
            EXPECT_EQ (savedThreshold(), -25.0);
            EXPECT_TRUE (settings.loadFileAsString().contains ("deviceType=\"JACK\""));
        }

        if (c.fault == Fault::damagedSettings)
        {
            EXPECT_EQ (settings.getSiblingFile ("sayvel-live.xml.damaged").loadFileAsString(), damaged);
        }
    }
}

// With --no-connect the wiring is the user's: sayvel-live's ports stay unconnected.
TEST_F (LiveTest, NoConnectLeavesThePortsAlone)
{
    JackServer server (folder);
    const juce::AudioBuffer<float> silence (1, period);
    TestClient client (silence, 0);
    ASSERT_TRUE (client.isOpen());
    const auto program = live ({ "--device", "JACK:sayvel-test", "--no-connect" });
    ASSERT_TRUE (eventually ([&] { return program->errors().contains ("playing through"); })) << program->errors();
    std::this_thread::sleep_for (100ms);
    EXPECT_EQ (client.connections(), 0);
    program->signal (SIGTERM);
    EXPECT_EQ (program->wait (5s), 0) << program->errors();
}
