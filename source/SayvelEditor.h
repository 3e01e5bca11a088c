/*
 * Builds the plug-in's window: the constructor ties each knob to a parameter, paint draws the
 * texts and the status panel, and a timer keeps that panel current. Parameter changes pass between
 * knob and state through the attachments, with no code here in between. Status flows one way, from
 * atomics that the editor holds by reference and only reads. One index i links a knob, its
 * attachment, its caption and its row in parameterTable.
 */
#pragma once

#include "EditorLayout.h"
#include "EngineStatus.h"
#include "Palette.h"
#include "Parameters.h"
#include "WordBank.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    inline juce::Rectangle<int> area (Box box) { return { box.x, box.y, box.width, box.height }; }

    // Four knobs and a status panel that follows the engine 15 times a second.
    class SayvelEditor final : public juce::AudioProcessorEditor,
                               private juce::Timer
    {
    public:
        SayvelEditor (juce::AudioProcessor& owner, juce::AudioProcessorValueTreeState& state, const EngineStatus& statusToShow)
            : AudioProcessorEditor (owner),
              lastWordIndex (statusToShow.lastWordIndex),
              lastNoteMs (statusToShow.lastNoteMs),
              measuring (statusToShow.measuring)
        {
            for (size_t i = 0; i < sliders.size(); ++i)
            {
                auto& slider = sliders[i];
                slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
                slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, EditorLayout::valueBoxWidth, EditorLayout::valueBoxHeight);
                slider.setColour (juce::Slider::rotarySliderFillColourId, accentColour);
                slider.setName (parameterTable[i].name);
                addAndMakeVisible (slider);
                // The attachment gives the slider its range and current value from the parameter
                // with this id, so neither is set by hand here.
                attachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterTable[i].id, slider);
            }

            // Setting the size calls resized(), which places the knobs.
            setSize (EditorLayout::width, EditorLayout::height);
            startTimerHz (15);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (backgroundColour);
            g.setColour (textColour);
            g.setFont (juce::FontOptions (32.0f, juce::Font::bold));
            g.drawText ("Sayvel", area (EditorLayout::title), juce::Justification::centredLeft, true);
            g.setFont (juce::FontOptions (15.0f, juce::Font::plain));
            g.drawText ("Yxol  /  American English word machine", area (EditorLayout::tagline), juce::Justification::centredLeft, true);

            g.setColour (panelColour);
            g.fillRoundedRectangle (area (EditorLayout::statusPanel).toFloat(), 14.0f);

            // Loaded once into a local: the engine may store a new index at any moment, and the
            // value checked below must be the one that indexes the table.
            const auto wordIndex = lastWordIndex.load();
            const auto isMeasuring = measuring.load();

            g.setColour (accentColour);
            g.setFont (juce::FontOptions (30.0f, juce::Font::bold));
            // A negative index means no word yet and shows the prompt. The sign is tested before
            // the cast to size_t, which would turn -1 into a huge index.
            const auto hasWord = wordIndex >= 0 && wordIndex < (int32_t) wordTable.size();
            g.drawText (hasWord ? wordTable[(size_t) wordIndex].text : "Play a note",
                        area (EditorLayout::wordLine), juce::Justification::centredLeft, true);

            g.setFont (juce::FontOptions (14.0f, juce::Font::plain));
            g.setColour (textColour);
            g.drawText (isMeasuring ? "Measuring note..." : "Listening", area (EditorLayout::noteState), juce::Justification::centredRight, true);

            // At zero the line stays blank.
            if (const auto noteMs = lastNoteMs.load(); noteMs > 0)
                g.drawText ("Last note " + juce::String (noteMs) + " ms", area (EditorLayout::lastNoteLine), juce::Justification::centredLeft, true);

            for (int i = 0; i < (int) parameterTable.size(); ++i)
                g.drawText (parameterTable[(size_t) i].name, area (EditorLayout::caption (i)), juce::Justification::centred, true);

            g.drawText ("Speaks after the note ends. Longer notes choose longer words.",
                        area (EditorLayout::footer), juce::Justification::centredLeft, true);
        }

        void resized() override
        {
            for (int i = 0; i < (int) sliders.size(); ++i)
                sliders[(size_t) i].setBounds (area (EditorLayout::knob (i)));
        }

    private:
        // Only the panel is invalidated, so text that depends on the status must lie inside it or
        // it would go stale.
        void timerCallback() override { repaint (area (EditorLayout::statusPanel)); }

        // The EngineStatus behind these references must outlive the editor.
        const std::atomic<int32_t>& lastWordIndex;
        const std::atomic<int32_t>& lastNoteMs;
        const std::atomic<bool>& measuring;
        std::array<juce::Slider, Parameter::count> sliders;
        // Declared after the sliders so that it is destroyed first: an attachment unregisters from
        // its slider as it goes.
        std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, Parameter::count> attachments;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SayvelEditor)
    };
}
