#pragma once

#include "EngineStatus.h"
#include "Parameters.h"
#include "WordBank.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    const juce::Colour backgroundColour { 0xFF20243A };
    const juce::Colour textColour       { 0xFFF6EBD9 };
    const juce::Colour panelColour      { 0xFF343C57 };
    const juce::Colour accentColour     { 0xFF9EE4CF };

    const juce::Rectangle<int> statusPanelBounds { 26, 95, 588, 89 };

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
                slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 96, 24);
                slider.setColour (juce::Slider::rotarySliderFillColourId, accentColour);
                slider.setName (parameterTable[i].name);
                addAndMakeVisible (slider);
                attachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterTable[i].id, slider);
            }

            setSize (640, 350);
            startTimerHz (15);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (backgroundColour);
            g.setColour (textColour);
            g.setFont (juce::FontOptions (32.0f, juce::Font::bold));
            g.drawText ("Sayvel", 27, 14, 570, 42, juce::Justification::centredLeft, true);
            g.setFont (juce::FontOptions (15.0f, juce::Font::plain));
            g.drawText ("Yxol  /  American English word machine", 29, 59, 570, 22, juce::Justification::centredLeft, true);

            g.setColour (panelColour);
            g.fillRoundedRectangle (statusPanelBounds.toFloat(), 14.0f);

            const auto wordIndex = lastWordIndex.load();
            const auto isMeasuring = measuring.load();

            g.setColour (accentColour);
            g.setFont (juce::FontOptions (30.0f, juce::Font::bold));
            const auto hasWord = wordIndex >= 0 && wordIndex < (int32_t) wordTable.size();
            g.drawText (hasWord ? wordTable[(size_t) wordIndex].text : "Play a note",
                        44, 105, 395, 43, juce::Justification::centredLeft, true);

            g.setFont (juce::FontOptions (14.0f, juce::Font::plain));
            g.setColour (textColour);
            g.drawText (isMeasuring ? "Measuring note..." : "Listening", 421, 111, 175, 27, juce::Justification::centredRight, true);

            if (const auto noteMs = lastNoteMs.load(); noteMs > 0)
                g.drawText ("Last note " + juce::String (noteMs) + " ms", 44, 151, 530, 20, juce::Justification::centredLeft, true);

            for (int i = 0; i < (int) parameterTable.size(); ++i)
                g.drawText (parameterTable[(size_t) i].name, 28 + 148 * i, 285, 140, 22, juce::Justification::centred, true);

            g.drawText ("Speaks after the note ends. Longer notes choose longer words.",
                        28, 319, 584, 20, juce::Justification::centredLeft, true);
        }

        void resized() override
        {
            for (int i = 0; i < (int) sliders.size(); ++i)
                sliders[(size_t) i].setBounds (28 + 148 * i, 198, 140, 86);
        }

    private:
        void timerCallback() override { repaint (statusPanelBounds); }

        const std::atomic<int32_t>& lastWordIndex;
        const std::atomic<int32_t>& lastNoteMs;
        const std::atomic<bool>& measuring;
        std::array<juce::Slider, Parameter::count> sliders;
        std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, Parameter::count> attachments;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SayvelEditor)
    };
}
