// A host's threads all at once: the audio thread runs processBlock while another
// thread saves and restores the state, another automates the parameters, and the
// message thread opens the editor, moves its knobs, paints it and closes it again.
// Under ThreadSanitizer this finds data races; in every build it checks that each
// note still spoke a word of its class and that no parameter write was lost.
#include "EngineProbe.h"
#include "HostParameters.h"
#include "Player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace
{
    constexpr double rate = 48000.0;

    // The values the writers choose from: whatever they set, a pluck still opens a
    // note and only its damping ends it, so the words spoken do not depend on them.
    struct Span { float low, high; };
    constexpr Span spans[] { { 0.0f, 12.0f }, { -60.0f, -36.0f }, { -36.0f, 6.0f }, { 0.0f, 100.0f } };
    static_assert (std::size (spans) == Parameter::count, "one span per parameter");

    float randomValue (juce::Random& random, size_t i)
    {
        const auto steps = juce::roundToInt ((spans[i].high - spans[i].low) * 100.0f);
        return spans[i].low + 0.01f * (float) random.nextInt (steps + 1);
    }

    juce::MemoryBlock stateWith (const std::array<float, Parameter::count>& values)
    {
        juce::XmlElement root ("Sayvel");
        for (size_t i = 0; i < values.size(); ++i)
        {
            auto* child = root.createNewChildElement ("PARAM");
            child->setAttribute ("id", parameterTable[i].id);
            child->setAttribute ("value", values[i]);
        }

        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (root, blob);
        return blob;
    }

    // Plucks of 0.1, 0.45 and 1.0 s, one per length class, each followed by 0.4 s of silence.
    const std::vector<int> cycleClasses { 0, 1, 2 };

    std::vector<float> pluckCycle()
    {
        std::vector<float> signal;

        for (auto seconds : { 0.1, 0.45, 1.0 })
            appendPluck (signal, rate, seconds, 0.4, 0.5);

        return signal;
    }

    struct Counts
    {
        std::atomic<int64_t> blocks { 0 }, saves { 0 }, restores { 0 }, automationWrites { 0 },
                             editorsOpened { 0 }, knobMoves { 0 }, paints { 0 };
    };

    // Runs on the message thread: one editor action per tick, and once the audio has
    // played, the orderly stop: the knobs and the state first, then automation, whose
    // last writes must survive whatever the message thread still delivers after them.
    class MessageThreadDriver final : private juce::Timer
    {
    public:
        MessageThreadDriver (Sayvel& s, Counts& c, std::atomic<bool>& audioDone, std::function<void()> stopOtherThreads)
            : sayvel (s), counts (c), audioPlayed (audioDone), stopOthers (std::move (stopOtherThreads))
        {
            startTimer (2);
        }

        ~MessageThreadDriver() override { closeEditor(); }

        SayvelEditor* editor = nullptr;

    private:
        void timerCallback() override
        {
            if (settlingTicks > 0)
            {
                // Leaves time for the knobs' pending updates and the parameter state's
                // own timer, which writes the values into the state tree.
                if (--settlingTicks == 0)
                {
                    stopTimer();
                    juce::MessageManager::getInstance()->stopDispatchLoop();
                }

                return;
            }

            if (audioPlayed)
            {
                if (editor == nullptr)
                    openEditor();

                stopOthers();
                settlingTicks = 150;
                return;
            }

            switch (step++ % 8)
            {
                case 0:  openEditor(); break;
                case 3:
                case 6:  paint(); break;
                case 7:  closeEditor(); break;
                default: moveKnob(); break;
            }
        }

        void openEditor()
        {
            editor = dynamic_cast<SayvelEditor*> (sayvel.createEditorIfNeeded());
            ++counts.editorsOpened;
        }

        void closeEditor()
        {
            if (editor == nullptr)
                return;

            sayvel.editorBeingDeleted (editor);
            delete std::exchange (editor, nullptr);
        }

        void moveKnob()
        {
            const auto i = (size_t) random.nextInt ((int) Parameter::count);
            dynamic_cast<juce::Slider&> (*editor->getChildComponent ((int) i)).setValue (randomValue (random, i), juce::sendNotificationSync);
            ++counts.knobMoves;
        }

        void paint()
        {
            juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
            ++counts.paints;
        }

        Sayvel& sayvel;
        Counts& counts;
        std::atomic<bool>& audioPlayed;
        std::function<void()> stopOthers;
        juce::Random random { 3 };
        int step = 0, settlingTicks = 0;
    };
}

TEST (Stress, AudioStateAutomationAndEditorAtOnce)
{
    juce::ScopedJuceInitialiser_GUI gui;  // this thread is the message thread
    Sayvel sayvel;
    sayvel.prepareToPlay (rate, 512);

    constexpr int cycles = 6;
    constexpr double speedUp = 3.0;  // audio runs at three times real time
    Counts counts;
    std::atomic<bool> audioDone { false }, stopState { false }, stopAutomation { false };
    std::vector<int> wordClasses;
    int64_t badSamples = 0;
    std::array<float, Parameter::count> lastWritten {};

    std::thread audio ([&]
    {
        const auto signal = pluckCycle();
        const auto start = std::chrono::steady_clock::now();
        const int blockSizes[] { 256, 480, 33, 1024 };
        juce::MidiBuffer midi;
        EngineProbe::WordReader reader;
        int64_t played = 0;

        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            for (size_t position = 0; position < signal.size();)
            {
                const auto n = (int) juce::jmin ((size_t) blockSizes[counts.blocks % 4], signal.size() - position);
                juce::AudioBuffer<float> block (2, n);
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, signal.data() + position, n);

                sayvel.processBlock (block, midi);
                ++counts.blocks;
                position += (size_t) n;
                played += n;

                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < n; ++s)
                        if (! std::isfinite (block.getSample (c, s)))
                            ++badSamples;

                if (const auto word = reader.next (sayvel, played))
                    wordClasses.push_back (word->wordIndex / EngineConstants::wordsPerClass);

                std::this_thread::sleep_until (start + std::chrono::duration<double> ((double) played / rate / speedUp));
            }
        }

        audioDone = true;
    });

    std::thread state ([&]
    {
        juce::Random random (1);

        while (! stopState)
        {
            juce::MemoryBlock saved;
            sayvel.getStateInformation (saved);
            EXPECT_GT (saved.getSize(), 9u);
            ++counts.saves;

            std::array<float, Parameter::count> values {};
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = randomValue (random, i);

            const auto blob = random.nextBool() ? stateWith (values) : saved;
            sayvel.setStateInformation (blob.getData(), (int) blob.getSize());
            ++counts.restores;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (2);
        const auto write = [&] (size_t i, float value)
        {
            parameter (sayvel, i).setValueNotifyingHost (parameter (sayvel, i).convertTo0to1 (value));
            lastWritten[i] = value;
            ++counts.automationWrites;
        };

        while (! stopAutomation)
        {
            const auto i = (size_t) random.nextInt ((int) Parameter::count);
            write (i, randomValue (random, i));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        // The last word on every parameter, after the knobs and the state have stopped.
        for (size_t i = 0; i < Parameter::count; ++i)
            write (i, randomValue (random, i));
    });

    const auto started = std::chrono::steady_clock::now();
    {
        MessageThreadDriver driver (sayvel, counts, audioDone, [&]
        {
            stopState = true;
            state.join();
            stopAutomation = true;
            automation.join();
        });

        juce::MessageManager::getInstance()->runDispatchLoop();
        audio.join();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

        std::cout << "stress: " << seconds << " s, " << counts.blocks << " blocks, " << wordClasses.size() << " words, "
                  << counts.saves << " saves, " << counts.restores << " restores, " << counts.automationWrites
                  << " automation writes, " << counts.editorsOpened << " editors opened, " << counts.knobMoves
                  << " knob moves, " << counts.paints << " paints" << std::endl;

        // Every pluck spoke one word of its class, and the audio never went bad.
        std::vector<int> expected;
        for (int cycle = 0; cycle < cycles; ++cycle)
            expected.insert (expected.end(), cycleClasses.begin(), cycleClasses.end());

        EXPECT_EQ (wordClasses, expected);
        EXPECT_EQ (badSamples, 0);

        // The last value written is what the host, the engine, the open editor and a
        // saved state all read.
        ASSERT_NE (driver.editor, nullptr);
        juce::MemoryBlock blob;
        sayvel.getStateInformation (blob);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        ASSERT_NE (xml, nullptr);

        for (size_t i = 0; i < Parameter::count; ++i)
        {
            SCOPED_TRACE (parameterTable[i].id);
            const auto* knob = dynamic_cast<juce::Slider*> (driver.editor->getChildComponent ((int) i));
            EXPECT_NEAR (hostValue (sayvel, i), lastWritten[i], 1.0e-3);
            EXPECT_NEAR (EngineProbe::parameterValue (sayvel, i), lastWritten[i], 1.0e-3);
            EXPECT_NEAR (knob->getValue(), lastWritten[i], 1.0e-3);
            EXPECT_NEAR (xml->getChildByAttribute ("id", parameterTable[i].id)->getDoubleAttribute ("value"), lastWritten[i], 1.0e-3);
        }

        // Each thread really did its part while the audio ran.
        for (auto* count : { &counts.saves, &counts.restores, &counts.automationWrites,
                             &counts.editorsOpened, &counts.knobMoves, &counts.paints })
            EXPECT_GT (count->load(), 0);
    }
}
