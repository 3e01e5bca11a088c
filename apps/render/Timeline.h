/*
 * Draws a finished render as one still image in which waveforms, detector envelope, notes and
 * words share a single time axis. Audio is not kept: each block handed in is folded at once into
 * one low-to-high range per pixel column, so memory for the waveforms stays fixed however long the
 * render is, while the envelope grows by one point per call. The total length is needed up front,
 * because it decides which column a sample falls in. Once the blocks and envelope points are in,
 * draw combines them with the transcript and changes no state.
 */
#pragma once

#include "Palette.h"
#include "Transcript.h"

#include <vector>

namespace
{
    // The timeline's measures and shades, shared with the web page's timeline, whose
    // build reads the lines between the markers (apps/web/CMakeLists.txt): keep each a
    // `constexpr TYPE name = VALUE;` of its own line.
    namespace TimelineLook
    {
        // look: begin
        constexpr int width = 1400;
        // The lanes end at 468, the axis ticks start at 472 and their labels fill 478 to 494, so
        // moving or growing a panel means growing this too.
        constexpr int height = 500;
        constexpr int left = 90;  // the margin of the decibel and lane names
        constexpr int right = 20;
        constexpr int waveTop = 44;
        constexpr int waveHeight = 160;
        constexpr int detectorTop = 214;  // each panel 10 px under the one above
        constexpr int detectorHeight = 160;
        constexpr int lanesTop = 384;
        constexpr int lanesHeight = 84;
        constexpr float floorBelowThresholdDb = 36.0f;  // the envelope's scale reaches this far under the threshold
        constexpr float topStepDb = 6.0f;  // its top is the envelope's peak rounded up to this
        constexpr float gridStepDb = 12.0f;
        constexpr float noteAlpha = 0.16f;
        constexpr float inputAlpha = 0.45f;
        constexpr float gridAlpha = 0.12f;
        constexpr float scaleAlpha = 0.6f;  // the decibel, lane and time names
        constexpr float markerAlpha = 0.5f;
        constexpr float envelopeThickness = 1.2f;
        constexpr float titleFontHeight = 15.0f;  // the line above the panels
        constexpr float panelFontHeight = 13.0f;
        constexpr float scaleFontHeight = 12.0f;
        constexpr float wordFontHeight = 15.0f;
        // look: end
    }

    // The picture of a render: the input and output waveforms of channel 0, the
    // detector's envelope against the threshold, the measured notes and the words.
    class Timeline
    {
    public:
        // A length of at least 1 keeps the divisions by numSamples in addRanges and xFor defined
        // for an empty render. The rate must be above zero and match the transcript's, since
        // secondsAt divides by its rate and xFor multiplies by this one.
        Timeline (juce::int64 totalSamples, double sampleRate)
            : numSamples (juce::jmax ((juce::int64) 1, totalSamples)), rate (sampleRate)
        {
        }

        // The position is the index of samples[0] within the whole render. Blocks may come in any
        // order, because a column's range only ever widens.
        void addInput (const float* samples, juce::int64 position, int count)  { addRanges (inputRanges, samples, position, count); }
        void addOutput (const float* samples, juce::int64 position, int count) { addRanges (outputRanges, samples, position, count); }

        // The envelope is read once per block, so the line has one point per block.
        void addEnvelope (double seconds, float envelope) { envelopePoints.push_back ({ (float) seconds, envelope }); }

        juce::Image draw (const juce::String& title, float thresholdDb, const Transcript& transcript) const
        {
            using namespace TimelineLook;
            juce::Image image (juce::Image::RGB, width, height, true);
            juce::Graphics g (image);
            g.fillAll (backgroundColour);
            g.setFont (juce::FontOptions (titleFontHeight, juce::Font::bold));
            g.setColour (textColour);
            g.drawText (title, left, 8, columns, 24, juce::Justification::centredLeft, true);

            // The panels share their left edge and width, so one xFor serves them all.
            const juce::Rectangle<int> wave { left, waveTop, columns, waveHeight }, detector { left, detectorTop, columns, detectorHeight };
            const juce::Rectangle<int> lanes { left, lanesTop, columns, lanesHeight };

            for (auto [panel, label] : { std::pair { wave, "in / out" }, { detector, "envelope" }, { lanes, "" } })
            {
                g.setColour (panelColour);
                g.fillRect (panel);
                g.setColour (textColour);
                g.setFont (juce::FontOptions (panelFontHeight));
                g.drawText (label, panel.getX() + 6, panel.getY() + 2, 120, 18, juce::Justification::centredLeft, true);
            }

            // Notes are shaded before the traces so that these stay on top, in one strip through
            // both upper panels and the gap between them. The strip is at least one pixel wide: in
            // a 60 s render a column covers about 46 ms, and a shorter note could otherwise
            // vanish.
            for (const auto& note : transcript.notes)
            {
                const auto x0 = xFor (transcript.secondsAt (note.startSample)), x1 = xFor (transcript.secondsAt (note.endSample));
                g.setColour (accentColour.withAlpha (noteAlpha));
                g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x0, (float) wave.getY(), juce::jmax (x1, x0 + 1.0f), (float) detector.getBottom()));
            }

            // The output goes over the fainter input, so the input shows where it swings further
            // than the output.
            drawWaveform (g, wave, inputRanges, textColour.withAlpha (inputAlpha));
            drawWaveform (g, wave, outputRanges, accentColour);
            drawEnvelope (g, detector, thresholdDb);
            drawWords (g, lanes, wave.getY(), transcript);
            drawTimeAxis (g, lanes.getBottom() + 4);
            return image;
        }

    private:
        // 1400 - 90 - 20 = 1290 pixels of plot, which is also the length of both range vectors.
        static constexpr int columns = TimelineLook::width - TimelineLook::left - TimelineLook::right;

        void addRanges (std::vector<juce::Range<float>>& ranges, const float* samples, juce::int64 position, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                // Multiplying before dividing keeps the proportion exact in integers: of 441000
                // samples, number 220500 lands in column 645 and the last, 440999, in 1289. The
                // limits put samples from outside the declared length in the first or last column
                // instead of indexing past the vector.
                const auto column = (size_t) juce::jlimit ((juce::int64) 0, (juce::int64) columns - 1,
                                                           (position + i) * columns / numSamples);
                // A range starts as 0 to 0 and only widens, so it always includes zero: samples
                // between 0.2 and 0.5 are drawn as a bar from the centre line up to 0.5.
                ranges[column] = ranges[column].getUnionWith (samples[i]);
            }
        }

        // The same proportion as in addRanges, so the traces and the marks line up: 5 s into
        // 441000 samples at 44100 Hz gives 90 + 645 = 735. The result is not limited to the plot.
        float xFor (double seconds) const { return (float) TimelineLook::left + (float) (seconds * rate / (double) numSamples) * (float) columns; }

        static void drawWaveform (juce::Graphics& g, juce::Rectangle<int> panel, const std::vector<juce::Range<float>>& ranges, juce::Colour colour)
        {
            // The 2 px taken off put full scale just inside the panel's edges: 78 px either side
            // of the centre.
            const auto centre = (float) panel.getCentreY(), halfHeight = (float) panel.getHeight() * 0.5f - 2.0f;
            g.setColour (colour);

            for (size_t column = 0; column < ranges.size(); ++column)
            {
                // Y grows downwards, so the highest sample gives the top of the bar. The minimum
                // of one pixel below draws silence as a centre line.
                const auto top = centre - ranges[column].getEnd() * halfHeight;
                const auto bottom = centre - ranges[column].getStart() * halfHeight;
                g.drawVerticalLine (panel.getX() + (int) column, top, juce::jmax (bottom, top + 1.0f));
            }
        }

        // Decibels from 36 dB below the threshold up to 0 dB, or higher if the input gain
        // lifts the envelope above full scale.
        void drawEnvelope (juce::Graphics& g, juce::Rectangle<int> panel, float thresholdDb) const
        {
            using namespace TimelineLook;
            // The floor follows the threshold, so the threshold line keeps its distance from the
            // bottom in decibels. At -40 dB the scale runs from -76 dB.
            const auto floorDb = thresholdDb - floorBelowThresholdDb;
            auto peakDb = 0.0f;

            for (const auto& point : envelopePoints)
                peakDb = juce::jmax (peakDb, juce::Decibels::gainToDecibels (point.y, floorDb));

            // A peak of 7.3 dB gives ceil (1.22) * 6 = 12 dB; since peakDb starts at 0, the top is
            // never below 0 dB.
            const auto topDb = std::ceil (peakDb / topStepDb) * topStepDb;
            const auto yFor = [&] (float db)
            {
                // Levels off the scale are held at its ends, so the curve stays one pixel inside
                // the panel.
                return juce::jmap (juce::jlimit (floorDb, topDb, db), floorDb, topDb, (float) panel.getBottom() - 1.0f, (float) panel.getY() + 1.0f);
            };

            g.setFont (juce::FontOptions (scaleFontHeight));

            // Lines are counted down from the top, so the floor itself may have none: from 0 to
            // -76 dB the last is at -72.
            for (auto db = topDb; db >= floorDb; db -= gridStepDb)
            {
                g.setColour (textColour.withAlpha (gridAlpha));
                g.drawHorizontalLine ((int) yFor (db), (float) panel.getX(), (float) panel.getRight());
                g.setColour (textColour.withAlpha (scaleAlpha));
                g.drawText (juce::String (juce::roundToInt (db)) + " dB", 6, (int) yFor (db) - 8, left - 12, 16, juce::Justification::centredRight, false);
            }

            juce::Path envelope;

            for (const auto& point : envelopePoints)
            {
                const juce::Point<float> p { xFor (point.x), yFor (juce::Decibels::gainToDecibels (point.y, floorDb - 1.0f)) };

                // The first point is told by its address, which works only while the loop takes
                // points by reference. Without a sub-path started there, the line would begin at
                // the image's origin.
                if (&point == envelopePoints.data())
                    envelope.startNewSubPath (p);
                else
                    envelope.lineTo (p);
            }

            g.setColour (textColour);
            g.strokePath (envelope, juce::PathStrokeType (envelopeThickness));

            // A note begins at the threshold and ends after the hold time below half of it.
            const auto halfDb = juce::Decibels::gainToDecibels (EngineConstants::quietFraction * juce::Decibels::decibelsToGain (thresholdDb));
            const float dashes[] { 6.0f, 4.0f };
            g.setColour (accentColour);
            g.drawHorizontalLine ((int) yFor (thresholdDb), (float) panel.getX(), (float) panel.getRight());
            g.drawDashedLine ({ (float) panel.getX(), yFor (halfDb), (float) panel.getRight(), yFor (halfDb) }, dashes, 2);
            // This name sits above its line and the next one below its own, so they stay apart
            // though the lines can be only some 12 px from each other.
            g.drawText ("threshold", panel.getRight() - 126, (int) yFor (thresholdDb) - 17, 120, 16, juce::Justification::centredRight, false);
            g.drawText ("half", panel.getRight() - 126, (int) yFor (halfDb) + 1, 120, 16, juce::Justification::centredRight, false);
        }

        // One lane per length class; a marker runs up to the waveform at each word.
        void drawWords (juce::Graphics& g, juce::Rectangle<int> lanes, int markerTop, const Transcript& transcript) const
        {
            using namespace TimelineLook;
            const auto laneHeight = lanes.getHeight() / (int) lengthClassNames.size();
            g.setFont (juce::FontOptions (panelFontHeight));

            for (size_t c = 0; c < lengthClassNames.size(); ++c)
            {
                g.setColour (textColour.withAlpha (scaleAlpha));
                g.drawText (lengthClassNames[c], 6, lanes.getY() + (int) c * laneHeight, left - 12, laneHeight, juce::Justification::centredRight, false);
            }

            for (const auto& word : transcript.words)
            {
                const auto& entry = word.entry();
                const auto x = xFor (transcript.secondsAt (word.startSample));
                // The word's length class is used directly as the lane's index, so it must be a
                // valid index into lengthClassNames.
                const auto laneY = lanes.getY() + entry.lengthClass * laneHeight;
                g.setColour (accentColour.withAlpha (markerAlpha));
                g.drawVerticalLine ((int) x, (float) markerTop, (float) (laneY + laneHeight / 2));
                g.setColour (textColour);
                g.setFont (juce::FontOptions (wordFontHeight, juce::Font::bold));
                g.drawText (entry.text, (int) x + 4, laneY, 160, laneHeight, juce::Justification::centredLeft, false);
            }
        }

        void drawTimeAxis (juce::Graphics& g, int y) const
        {
            const auto seconds = (double) numSamples / rate;
            auto step = 0.1;

            // Takes ever larger steps until at most 14 fit, after which the remaining candidates
            // change nothing. For 10 s the counts are 100, 50, 20 and then 10, which settles on 1
            // s. The candidates must stay in ascending order.
            for (auto candidate : { 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1800.0, 3600.0 })
                if (seconds / step > 14.0)
                    step = candidate;

            g.setFont (juce::FontOptions (TimelineLook::scaleFontHeight));
            g.setColour (textColour.withAlpha (TimelineLook::scaleAlpha));

            // Each tick is multiplied out from its index, so rounding errors in a step such as 0.1
            // do not add up along the axis.
            for (auto i = 0; i * step <= seconds; ++i)
            {
                const auto x = (int) xFor (i * step);
                g.drawVerticalLine (x, (float) y, (float) y + 5.0f);
                g.drawText (juce::String (i * step, step < 1.0 ? 1 : 0) + " s", x - 40, y + 6, 80, 16, juce::Justification::centred, false);
            }
        }

        const juce::int64 numSamples;
        const double rate;
        // Full size from the start, because addRanges indexes the columns without growing the
        // vector.
        std::vector<juce::Range<float>> inputRanges = std::vector<juce::Range<float>> ((size_t) columns);
        std::vector<juce::Range<float>> outputRanges = std::vector<juce::Range<float>> ((size_t) columns);
        // Points are joined in the order they were added, so they must be added in order of time.
        std::vector<juce::Point<float>> envelopePoints;  // seconds, linear envelope
    };
}
