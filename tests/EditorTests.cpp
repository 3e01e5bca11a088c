#include "EngineProbe.h"
#include "HostParameters.h"

#include <gtest/gtest.h>

namespace
{
    const juce::Rectangle<int> wordLine { 44, 105, 395, 43 };
    const juce::Rectangle<int> noteState { 421, 111, 175, 27 };
    const juce::Rectangle<int> lastNoteLine { 44, 151, 530, 20 };

    juce::Rectangle<int> knobBounds (int i) { return { 28 + 148 * i, 198, 140, 86 }; }

    bool isInAKnob (int x, int y)
    {
        for (int i = 0; i < (int) Parameter::count; ++i)
            if (knobBounds (i).contains (x, y))
                return true;

        return false;
    }

    // Opens and closes the window the way the plug-in client does.
    struct EditorWindow
    {
        explicit EditorWindow (Sayvel& s)
            : sayvel (s), editor (dynamic_cast<SayvelEditor*> (s.createEditorIfNeeded())) {}

        ~EditorWindow()
        {
            sayvel.editorBeingDeleted (editor.get());
        }

        juce::Slider& knob (int i) const { return dynamic_cast<juce::Slider&> (*editor->getChildComponent (i)); }

        Sayvel& sayvel;
        std::unique_ptr<SayvelEditor> editor;
    };

    bool isNear (juce::Colour c, juce::Colour ref, int tolerance = 6)
    {
        return std::abs (c.getRed() - ref.getRed()) <= tolerance
            && std::abs (c.getGreen() - ref.getGreen()) <= tolerance
            && std::abs (c.getBlue() - ref.getBlue()) <= tolerance;
    }

    // Columns of the image, within an area, holding pixels that pass a test.
    template <typename Predicate>
    juce::Range<int> columnsWhere (const juce::Image& image, juce::Rectangle<int> area, Predicate&& test)
    {
        auto first = std::numeric_limits<int>::max(), last = -1;

        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
                if (test (image.getPixelAt (x, y)))
                {
                    first = juce::jmin (first, x);
                    last = juce::jmax (last, x);
                }

        return last < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
    }

    bool isInk (juce::Colour c) { return ! isNear (c, panelColour, 2); }

    // A text's advance width; its ink matches that within a side bearing of 3 pixels.
    float widthOf (const juce::String& text, float height, int style)
    {
        return juce::GlyphArrangement::getStringWidth (juce::FontOptions (height, style), text);
    }
}

//==============================================================================
TEST (Editor, DefaultTypefaceRendersText)
{
    juce::ScopedJuceInitialiser_GUI gui;

    // Without a usable sans-serif face JUCE draws nothing at all for text.
    const juce::Font font (juce::FontOptions (14.0f));
    ASSERT_NE (font.getTypefacePtr(), nullptr) << "no sans-serif font in the folders that fontconfig lists";
    EXPECT_GT (widthOf ("Listening", 14.0f, juce::Font::plain), 40.0f) << font.getTypefacePtr()->getName();
}

TEST (Editor, WindowHasFourKnobsInParameterOrder)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sayvel sayvel;
    EditorWindow window (sayvel);
    auto& editor = *window.editor;

    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 640, 350));
    EXPECT_FALSE (editor.isResizable());
    ASSERT_EQ (editor.getNumChildComponents(), 4);

    for (int i = 0; i < (int) Parameter::count; ++i)
    {
        SCOPED_TRACE (parameterTable[(size_t) i].id);
        auto& knob = window.knob (i);

        EXPECT_EQ (knob.getBounds(), knobBounds (i));
        EXPECT_EQ (knob.getName(), parameterTable[(size_t) i].name);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob.getTextBoxWidth(), 96);
        EXPECT_EQ (knob.getTextBoxHeight(), 24);
        EXPECT_TRUE (knob.isTextBoxEditable());
        EXPECT_EQ (knob.findColour (juce::Slider::rotarySliderFillColourId), accentColour);

        // Bound to its own parameter: same range, value and text.
        auto& p = parameter (sayvel, (size_t) i);
        EXPECT_EQ (knob.getMinimum(), p.getNormalisableRange().start);
        EXPECT_EQ (knob.getMaximum(), p.getNormalisableRange().end);
        EXPECT_FLOAT_EQ ((float) knob.getValue(), hostValue (sayvel, (size_t) i));
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), p.getCurrentValueAsText());
    }
}

TEST (Editor, KnobsAndParametersFollowEachOther)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sayvel sayvel;
    EditorWindow window (sayvel);

    struct Case { float fromKnob, fromHost; };
    const Case cases[] { { 12.5f, -6.0f }, { -30.0f, -60.0f }, { 0.0f, -20.0f }, { 55.0f, 80.0f } };
    ASSERT_EQ (std::size (cases), Parameter::count);

    for (int i = 0; i < (int) Parameter::count; ++i)
    {
        SCOPED_TRACE (parameterTable[(size_t) i].id);
        auto& knob = window.knob (i);

        knob.setValue (cases[i].fromKnob, juce::sendNotificationSync);
        EXPECT_NEAR (hostValue (sayvel, (size_t) i), cases[i].fromKnob, 1.0e-4f);

        setParameter (sayvel, (size_t) i, cases[i].fromHost);
        EXPECT_NEAR (knob.getValue(), cases[i].fromHost, 1.0e-4);
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), parameter (sayvel, (size_t) i).getCurrentValueAsText());
    }

    // Each knob moved only its own parameter.
    for (int i = 0; i < (int) Parameter::count; ++i)
        EXPECT_NEAR (hostValue (sayvel, (size_t) i), cases[i].fromHost, 1.0e-4f) << parameterTable[(size_t) i].id;
}

TEST (Editor, ReopenedWindowShowsCurrentValues)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sayvel sayvel;

    {
        EditorWindow window (sayvel);
        window.knob ((int) Parameter::speech).setValue (-12.0, juce::sendNotificationSync);
    }

    EXPECT_EQ (sayvel.getActiveEditor(), nullptr);
    setParameter (sayvel, Parameter::input, 20.0f);  // while the window is closed

    EditorWindow window (sayvel);
    EXPECT_EQ (sayvel.getActiveEditor(), window.editor.get());
    ASSERT_EQ (window.editor->getNumChildComponents(), (int) Parameter::count);

    for (int i = 0; i < (int) Parameter::count; ++i)
        EXPECT_FLOAT_EQ ((float) window.knob (i).getValue(), hostValue (sayvel, (size_t) i)) << parameterTable[(size_t) i].id;

    EXPECT_FLOAT_EQ ((float) window.knob ((int) Parameter::input).getValue(), 20.0f);
    EXPECT_FLOAT_EQ ((float) window.knob ((int) Parameter::speech).getValue(), -12.0f);
}

//==============================================================================
struct StatusCase
{
    const char* name;
    int32_t wordIndex, noteMs;
    bool measuring;
    juce::String word, state, lastNote;
};

void PrintTo (const StatusCase& status, std::ostream* os) { *os << status.name; }

class EditorStatus : public testing::TestWithParam<StatusCase> {};

TEST_P (EditorStatus, PanelShowsTheStatus)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sayvel sayvel;
    const auto& status = GetParam();
    EngineProbe::publish (sayvel, status.wordIndex, status.noteMs, status.measuring);

    EditorWindow window (sayvel);
    const auto image = window.editor->createComponentSnapshot (window.editor->getLocalBounds());
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 640, 350));

    // The window, the panel's rounded corners and the gaps around the panel.
    for (auto [x, y] : { std::pair { 2, 2 }, { 637, 347 }, { 26, 95 }, { 613, 183 }, { 320, 88 }, { 320, 190 } })
        EXPECT_TRUE (isNear (image.getPixelAt (x, y), backgroundColour, 0)) << "background at " << x << ", " << y;

    // Panel pixels that no text reaches.
    for (auto [x, y] : { std::pair { 30, 140 }, { 610, 140 }, { 320, 99 }, { 320, 180 } })
        EXPECT_TRUE (isNear (image.getPixelAt (x, y), panelColour, 0)) << "panel at " << x << ", " << y;

    // Accent appears in the word line and, as the knobs' value arcs, nowhere else.
    const auto isAccent = [] (juce::Colour c) { return isNear (c, accentColour); };

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (isAccent (image.getPixelAt (x, y)))
            {
                ASSERT_TRUE (wordLine.contains (x, y) || isInAKnob (x, y)) << "accent at " << x << ", " << y;
            }

    const auto word = columnsWhere (image, wordLine, isAccent);
    ASSERT_FALSE (word.isEmpty());
    EXPECT_NEAR (word.getStart(), wordLine.getX(), 3);
    EXPECT_NEAR (word.getEnd(), (float) wordLine.getX() + widthOf (status.word, 30.0f, juce::Font::bold), 3.0) << status.word;

    // The note state is right-aligned to the box's right edge at x 596.
    const auto state = columnsWhere (image, noteState.withRight (statusPanelBounds.getRight() - 4), isInk);
    ASSERT_FALSE (state.isEmpty());
    EXPECT_LE (state.getEnd(), noteState.getRight());
    EXPECT_GE (state.getEnd(), noteState.getRight() - 6);
    EXPECT_NEAR (state.getStart(), (float) noteState.getRight() - widthOf (status.state, 14.0f, juce::Font::plain), 3.0) << status.state;
    EXPECT_FALSE (columnsWhere (image, noteState, [] (juce::Colour c) { return isNear (c, textColour, 24); }).isEmpty());

    const auto lastNote = columnsWhere (image, lastNoteLine, isInk);

    if (status.lastNote.isEmpty())
    {
        EXPECT_TRUE (lastNote.isEmpty()) << "last-note text in x " << lastNote.getStart() << " to " << lastNote.getEnd();
    }
    else
    {
        ASSERT_FALSE (lastNote.isEmpty());
        EXPECT_NEAR (lastNote.getStart(), lastNoteLine.getX(), 3);
        EXPECT_NEAR (lastNote.getEnd(), (float) lastNoteLine.getX() + widthOf (status.lastNote, 14.0f, juce::Font::plain), 3.0) << status.lastNote;
    }

    // Title, tagline, captions and footer are drawn in the text colour.
    const auto isText = [] (juce::Colour c) { return isNear (c, textColour, 24); };

    for (auto area : { juce::Rectangle<int> (27, 14, 570, 42), { 29, 59, 570, 22 }, { 28, 285, 584, 22 }, { 28, 319, 584, 20 } })
        EXPECT_FALSE (columnsWhere (image, area, isText).isEmpty()) << "no text in " << area.toString();
}

INSTANTIATE_TEST_SUITE_P (Editor, EditorStatus, testing::Values (
    //          name                  word  ms   measuring  word line            note state           last-note line
    StatusCase { "NoWordYet",          -1,   0,  false,     "Play a note",       "Listening",         {} },
    StatusCase { "FirstWordMeasuring",  0,   250, true,     wordTable[0].text,   "Measuring note...", "Last note 250 ms" },
    StatusCase { "LastWord",           EngineConstants::numWords - 1, 1, false, wordTable.back().text, "Listening", "Last note 1 ms" },
    StatusCase { "IndexPastTable",     EngineConstants::numWords, 250, false, "Play a note",     "Listening",         "Last note 250 ms" },
    StatusCase { "NegativeIndex",      -5,   -3, false,     "Play a note",       "Listening",         {} },
    StatusCase { "NoNoteLength",       30,   0,  true,      wordTable[30].text,  "Measuring note...", {} }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
namespace
{
    // Stands in for the editor's buffered image, recording every area it is asked to redraw.
    struct RepaintRecorder final : public juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.add ({ 0, 0, 640, 350 }); return false; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
        void releaseResources() override {}

        juce::Array<juce::Rectangle<int>> areas;
    };
}

TEST (Editor, TimerRepaintsOnlyTheStatusPanel)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sayvel sayvel;
    EditorWindow window (sayvel);
    auto& editor = *window.editor;

    // The Timer base is private; a C-style cast is the one cast that may still reach it.
    auto& timer = (juce::Timer&) editor;
    EXPECT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), 66);

    auto* recorder = new RepaintRecorder();
    editor.setCachedComponentImage (recorder);  // the editor owns it from here
    editor.setVisible (true);
    recorder->areas.clear();

    timer.timerCallback();
    timer.timerCallback();

    ASSERT_EQ (recorder->areas.size(), 2);

    for (auto area : recorder->areas)
        EXPECT_EQ (area, juce::Rectangle<int> (26, 95, 588, 89));
}
