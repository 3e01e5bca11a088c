/*
 * Puts the processor's editor in a desktop window, above a strip with one button that opens the
 * audio settings. The settings dialog works directly on the device manager that is playing, so
 * changes made there apply to the running session. Closing only calls onClose and leaves the
 * window alive for its owner to destroy. The processor and the device manager are held by
 * reference and must outlive the window.
 */
#pragma once

// sayvel-live's window: the editor, and below it the way to the audio settings.
#include "LiveIcon.h"
#include "Palette.h"
#include "Sayvel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

namespace
{
    // The plug-in's editor as it is, with a strip below it for the audio settings, on
    // the editor's background.
    class LiveWindow final : public juce::DocumentWindow
    {
    public:
        LiveWindow (Sayvel& sayvel, juce::AudioDeviceManager& deviceManager)
            : DocumentWindow ("Sayvel", backgroundColour, closeButton),
              devices (deviceManager)
        {
            setUsingNativeTitleBar (true);
            // The window owns the content and, through the true, takes its size from it; centring
            // below relies on that size.
            setContentOwned (new Content (sayvel, *this), true);

            if (const auto icon = juce::Drawable::createFromImageData (LiveIcon::sayvellive_svg, (size_t) LiveIcon::sayvellive_svgSize))
            {
                // The icon has to be a bitmap, so the SVG is drawn once onto a cleared,
                // transparent image.
                juce::Image image (juce::Image::ARGB, 128, 128, true);
                juce::Graphics g (image);
                icon->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
                setIcon (image);
            }
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        // What the close button does: it ends the session.
        std::function<void()> onClose;

        void closeButtonPressed() override
        {
            if (onClose != nullptr)
                onClose();
        }

        void openSettings()
        {
            // One input and two outputs, each as both minimum and maximum, match the processor's
            // mono in and stereo out; the MIDI choices are left out.
            auto* selector = new juce::AudioDeviceSelectorComponent (devices, 1, 1, 2, 2, false, false, false, false);
            selector->setSize (500, 400);
            juce::DialogWindow::LaunchOptions dialog;
            dialog.content.setOwned (selector);
            dialog.dialogTitle = "Audio settings";
            dialog.dialogBackgroundColour = backgroundColour;
            dialog.useNativeTitleBar = true;
            dialog.resizable = false;
            // Returns at once, and the dialog deletes itself with its selector when closed. The
            // selector refers to the device manager, so run() cancels open dialogs before that
            // goes.
            dialog.launchAsync();
        }

    private:
        struct Content final : public juce::Component
        {
            Content (Sayvel& sayvel, LiveWindow& window) : editor (sayvel.createEditorIfNeeded())
            {
                addAndMakeVisible (editor.get());
                addAndMakeVisible (settingsButton);
                settingsButton.onClick = [&window] { window.openSettings(); };
                // Comes last because setSize calls resized(), which needs the editor in place.
                setSize (editor->getWidth(), editor->getHeight() + stripHeight);
            }

            void resized() override
            {
                auto area = getLocalBounds();
                editor->setBounds (area.removeFromTop (editor->getHeight()));
                // From the 36-pixel strip this leaves a button 28 high and 140 wide, 6 from the
                // right edge.
                settingsButton.setBounds (area.reduced (6, 4).removeFromRight (140));
            }

            static constexpr int stripHeight = 36;
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            juce::TextButton settingsButton { "Audio settings..." };
        };

        juce::AudioDeviceManager& devices;
    };
}
