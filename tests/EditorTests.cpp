/*
 * Checks the plug-in's window from outside, through its child components, its rendered pixels and
 * the areas it asks to repaint. A test builds a processor, sometimes publishes an engine status
 * into it, then opens a window through EditorWindow, which also closes it. The pixel tests take a
 * snapshot and either compare it exactly with text and shapes drawn afresh, or measure which
 * columns hold a colour. The knob tests move a slider or a parameter and read the other side. The
 * last test runs the message loop, because there the status changes after the window is open.
 */
#include "EngineProbe.h"
#include "HostParameters.h"

#include <gtest/gtest.h>

namespace
{
    // These follow EditorLayout, so the pixel checks that use them move along with a changed
    // layout. The literal positions are pinned separately in EverythingSitsWhereTheLayoutPutsIt.
    const auto statusPanel = area (EditorLayout::statusPanel);
    const auto wordLine = area (EditorLayout::wordLine);
    const auto noteState = area (EditorLayout::noteState);
    const auto lastNoteLine = area (EditorLayout::lastNoteLine);

    // A knob's area takes in its value box as well as its dial, since the bounds of the whole
    // slider are tested.
    bool isInAKnob (int x, int y)
    {
        for (int i = 0; i < (int) Parameter::count; ++i)
            if (area (EditorLayout::knob (i)).contains (x, y))
                return true;

        return false;
    }

    // Opens and closes the window the way the plug-in client does.
    struct EditorWindow
    {
        // createEditorIfNeeded hands back the active editor if there is one, so a processor may
        // have just one EditorWindow at a time; a second would own the same editor.
        explicit EditorWindow (Sayvel& s)
            : sayvel (s), editor (dynamic_cast<SayvelEditor*> (s.createEditorIfNeeded())) {}

        ~EditorWindow()
        {
            // This has to come before the editor is freed, as JUCE expects the processor to have
            // let go of it by then. The destructor's body runs before the members are destroyed,
            // which gives that order.
            sayvel.editorBeingDeleted (editor.get());
        }

        // Relies on the knobs being the editor's children in parameter order. A child that is not
        // a slider throws std::bad_cast, which fails the test.
        juce::Slider& knob (int i) const { return dynamic_cast<juce::Slider&> (*editor->getChildComponent (i)); }

        Sayvel& sayvel;
        // Owned here, while the processor is only referred to, so a window must be declared after
        // its processor and be destroyed before it.
        std::unique_ptr<SayvelEditor> editor;
    };

    // Compares each channel separately, with the tolerance included, and ignores alpha. A
    // tolerance of 0 asks for the exact colour.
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
        // The starting values are reversed so that the first hit sets both, and last stays at -1
        // if nothing passes.
        auto first = std::numeric_limits<int>::max(), last = -1;

        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
                if (test (image.getPixelAt (x, y)))
                {
                    first = juce::jmin (first, x);
                    last = juce::jmax (last, x);
                }

        // The end is exclusive: hits at x 44 and x 90 give 44 to 91. No hit gives an empty range,
        // which callers test before they use its ends.
        return last < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
    }

    // Anything more than 2 away from the panel colour in some channel counts, so the faint
    // antialiased edges of a glyph are ink too.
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
    // Fatal, because the next check calls through this pointer.
    ASSERT_NE (font.getTypefacePtr(), nullptr) << "no sans-serif font in the folders that fontconfig lists";
    EXPECT_GT (widthOf ("Listening", 14.0f, juce::Font::plain), 40.0f) << font.getTypefacePtr()->getName();
}

TEST (Editor, WindowHasFourKnobsInParameterOrder)
{
    // Declared first so that it is destroyed last: the processor and the window need JUCE's
    // message manager for as long as they live.
    juce::ScopedJuceInitialiser_GUI gui;
    Sayvel sayvel;
    EditorWindow window (sayvel);
    auto& editor = *window.editor;

    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, EditorLayout::width, EditorLayout::height));
    EXPECT_FALSE (editor.isResizable());
    // Fatal, because the loop below fetches each knob by its child index.
    ASSERT_EQ (editor.getNumChildComponents(), 4);

    for (int i = 0; i < (int) Parameter::count; ++i)
    {
        SCOPED_TRACE (parameterTable[(size_t) i].id);
        auto& knob = window.knob (i);

        EXPECT_EQ (knob.getBounds(), area (EditorLayout::knob (i)));
        EXPECT_EQ (knob.getName(), parameterTable[(size_t) i].name);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob.getTextBoxWidth(), EditorLayout::valueBoxWidth);
        EXPECT_EQ (knob.getTextBoxHeight(), EditorLayout::valueBoxHeight);
        EXPECT_TRUE (knob.isTextBoxEditable());
        EXPECT_EQ (knob.findColour (juce::Slider::rotarySliderFillColourId), accentColour);

        // Bound to its own parameter: same range, value and text.
        auto& p = parameter (sayvel, (size_t) i);
        EXPECT_EQ (knob.getMinimum(), p.getNormalisableRange().start);
        EXPECT_EQ (knob.getMaximum(), p.getNormalisableRange().end);
        // Compared as floats within rounding, since the host's value has been through the 0 to 1
        // range and back.
        EXPECT_FLOAT_EQ ((float) knob.getValue(), hostValue (sayvel, (size_t) i));
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), p.getCurrentValueAsText());
    }
}

// The window's geometry as it was drawn up, written out: a moved knob, text or
// panel fails its row. Each text is drawn again on its own, at its rectangle, in its
// font and colour over what lies behind it, and the window must hold the same
// pixels there; the panel's edges must match a rounded rectangle drawn alone.
TEST (Editor, EverythingSitsWhereTheLayoutPutsIt)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sayvel sayvel;
    // Published before the window opens: no message loop runs before the snapshot, so a later
    // change would not reach the panel in time.
    EngineProbe::publish (sayvel, 0, 250, true);  // word 0 is "cat"
    EditorWindow window (sayvel);
    const auto image = window.editor->createComponentSnapshot (window.editor->getLocalBounds());
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 640, 350));

    // Literal colours, so a change to the editor's own colour constants fails here as well.
    const juce::Colour background { 0xFF20243A }, text { 0xFFF6EBD9 }, panel { 0xFF343C57 }, accent { 0xFF9EE4CF };
    enum class Kind { knob, box, label };
    const auto left = juce::Justification::centredLeft, right = juce::Justification::centredRight, centred = juce::Justification::centred;

    // The defaults serve the knob and box rows, which give only an area; the text fields are read
    // for labels alone.
    struct Row
    {
        const char* what;
        Kind kind;
        juce::Rectangle<int> area;
        juce::String words = {};
        float fontHeight = 0;
        int style = juce::Font::plain;
        juce::Justification justification = juce::Justification::left;
        juce::Colour colour = {}, behind = {};
    };

    // Knob rows must stand in child order. The word line ends at 44 + 395 = 439 while the note
    // state starts at 421, so they share 18 columns. Each is compared with a drawing of itself
    // alone, so both rows pass only while "cat" and the right-aligned state leave those columns
    // plain panel.
    const Row rows[] {
        { "knob 0",          Kind::knob,  {  28, 198, 140, 86 } },
        { "knob 1",          Kind::knob,  { 176, 198, 140, 86 } },
        { "knob 2",          Kind::knob,  { 324, 198, 140, 86 } },
        { "knob 3",          Kind::knob,  { 472, 198, 140, 86 } },
        { "status panel",    Kind::box, {  26,  95, 588, 89 } },
        { "title",           Kind::label,  {  27,  14, 570, 42 }, "Sayvel", 32, juce::Font::bold, left, text, background },
        { "tagline",         Kind::label,  {  29,  59, 570, 22 }, "Yxol  /  American English word machine", 15, juce::Font::plain, left, text, background },
        { "word line",       Kind::label,  {  44, 105, 395, 43 }, "cat", 30, juce::Font::bold, left, accent, panel },
        { "note state",      Kind::label,  { 421, 111, 175, 27 }, "Measuring note...", 14, juce::Font::plain, right, text, panel },
        { "last-note line",  Kind::label,  {  44, 151, 530, 20 }, "Last note 250 ms", 14, juce::Font::plain, left, text, panel },
        { "caption 0",       Kind::label,  {  28, 285, 140, 22 }, "Input (dB)", 14, juce::Font::plain, centred, text, background },
        { "caption 1",       Kind::label,  { 176, 285, 140, 22 }, "Threshold (dB)", 14, juce::Font::plain, centred, text, background },
        { "caption 2",       Kind::label,  { 324, 285, 140, 22 }, "Speech (dB)", 14, juce::Font::plain, centred, text, background },
        { "caption 3",       Kind::label,  { 472, 285, 140, 22 }, "Guitar (%)", 14, juce::Font::plain, centred, text, background },
        { "footer",          Kind::label,  {  28, 319, 584, 20 }, "Speaks after the note ends. Longer notes choose longer words.", 14, juce::Font::plain, left, text, background },
    };

    // The pixels of the window and of the row drawn alone that differ, within an area.
    const auto differences = [&image] (const juce::Image& expected, juce::Rectangle<int> within, juce::Rectangle<int> except = {})
    {
        auto count = 0;

        // Pixels must be equal, with no tolerance. The default exclusion is an empty rectangle,
        // which contains no point and so leaves nothing out.
        for (auto y = within.getY(); y < within.getBottom(); ++y)
            for (auto x = within.getX(); x < within.getRight(); ++x)
                if (! except.contains (x, y) && image.getPixelAt (x, y) != expected.getPixelAt (x, y))
                    ++count;

        return count;
    };

    // Serves as the index of the next child and, at the end, as the number of knob rows seen.
    auto knobs = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // A new image for each row, so nothing drawn for one row can show up in the comparison of
        // another.
        juce::Image expected (juce::Image::ARGB, 640, 350, true);
        juce::Graphics g (expected);

        switch (row.kind)
        {
            case Kind::knob:
                EXPECT_EQ (window.editor->getChildComponent (knobs++)->getBounds(), row.area);
                break;

            case Kind::box:
                g.fillAll (background);
                g.setColour (panel);
                g.fillRoundedRectangle (row.area.toFloat(), 14.0f);
                // Only a ring around the panel's edge is compared: from 2 pixels outside, for
                // stray paint, to 8 inside. The hole runs from (34, 103) to (606, 176) and holds
                // the three panel texts, which span x 44 to 596 and y 105 to 171. A corner of
                // radius 14 cuts in about 4 pixels at its diagonal, so its curve lies within the
                // ring.
                EXPECT_EQ (differences (expected, row.area.expanded (2), row.area.reduced (8)), 0);
                break;

            case Kind::label:
                // The ground is filled first because antialiased glyph edges blend with it;
                // another colour behind would change those pixels.
                g.fillAll (row.behind);
                g.setColour (row.colour);
                g.setFont (juce::FontOptions (row.fontHeight, row.style));
                g.drawText (row.words, row.area, row.justification, true);
                EXPECT_EQ (differences (expected, row.area), 0);
                break;
        }
    }

    // A child component without a row in the table fails here.
    EXPECT_EQ (knobs, window.editor->getNumChildComponents());
}

TEST (Editor, KnobsAndParametersFollowEachOther)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sayvel sayvel;
    EditorWindow window (sayvel);

    struct Case { float fromKnob, fromHost; };
    // The two values of a case differ, so a side that failed to follow would still hold the old
    // one and be caught.
    const Case cases[] { { 12.5f, -6.0f }, { -30.0f, -60.0f }, { 0.0f, -20.0f }, { 55.0f, 80.0f } };
    ASSERT_EQ (std::size (cases), Parameter::count);

    for (int i = 0; i < (int) Parameter::count; ++i)
    {
        SCOPED_TRACE (parameterTable[(size_t) i].id);
        auto& knob = window.knob (i);

        // The synchronous notification makes the parameter follow before the next line reads it.
        knob.setValue (cases[i].fromKnob, juce::sendNotificationSync);
        EXPECT_NEAR (hostValue (sayvel, (size_t) i), cases[i].fromKnob, 1.0e-4f);

        // No message loop runs before the knob is read, so it has to follow during this call.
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
        // The inner scope closes this window, so the next change reaches a processor that has no
        // editor.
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

    // The loop only shows that knobs and parameters agree, which they would also do if both had
    // fallen back to defaults. These literals show that both changes survived.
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

// GoogleTest finds this by the argument's type and prints the case's name; otherwise it would dump
// the struct's bytes.
static void PrintTo (const StatusCase& status, std::ostream* os) { *os << status.name; }

class EditorStatus : public testing::TestWithParam<StatusCase> {};

TEST_P (EditorStatus, PanelShowsTheStatus)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sayvel sayvel;
    const auto& status = GetParam();
    EngineProbe::publish (sayvel, status.wordIndex, status.noteMs, status.measuring);

    EditorWindow window (sayvel);
    const auto image = window.editor->createComponentSnapshot (window.editor->getLocalBounds());
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, EditorLayout::width, EditorLayout::height));

    // The window, the panel's rounded corners and the gaps around the panel.
    const auto centre = statusPanel.getCentreX();
    // The panel's own corner pixels lie outside its rounded corners. The gap samples, at y 88 and
    // 190, fall between the tagline's end at 81 and the panel's top at 95, and between the panel's
    // bottom at 184 and the knobs at 198.
    for (auto [x, y] : { std::pair { 2, 2 }, { EditorLayout::width - 3, EditorLayout::height - 3 }, { statusPanel.getX(), statusPanel.getY() },
                         { statusPanel.getRight() - 1, statusPanel.getBottom() - 1 }, { centre, statusPanel.getY() - 7 }, { centre, statusPanel.getBottom() + 6 } })
        EXPECT_TRUE (isNear (image.getPixelAt (x, y), backgroundColour, 0)) << "background at " << x << ", " << y;

    // Panel pixels that no text reaches.
    const auto inner = statusPanel.reduced (4);
    // At x 30 and 610 and at y 99 and 180 these points lie inside the panel but beyond the text
    // areas. The right and bottom ends are one past the inner rectangle, yet still 4 pixels within
    // the panel.
    for (auto [x, y] : { std::pair { inner.getX(), inner.getCentreY() }, { inner.getRight(), inner.getCentreY() }, { centre, inner.getY() }, { centre, inner.getBottom() } })
        EXPECT_TRUE (isNear (image.getPixelAt (x, y), panelColour, 0)) << "panel at " << x << ", " << y;

    // Accent appears in the word line and, as the knobs' value arcs, nowhere else.
    const auto isAccent = [] (juce::Colour c) { return isNear (c, accentColour); };

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (isAccent (image.getPixelAt (x, y)))
            {
                // Fatal, so the first stray pixel ends the test instead of reporting thousands.
                ASSERT_TRUE (wordLine.contains (x, y) || isInAKnob (x, y)) << "accent at " << x << ", " << y;
            }

    // Searched by accent rather than by ink, because the word line's area overlaps the note
    // state's, whose text would otherwise count as part of the word.
    const auto word = columnsWhere (image, wordLine, isAccent);
    ASSERT_FALSE (word.isEmpty());
    EXPECT_NEAR (word.getStart(), wordLine.getX(), 3);
    EXPECT_NEAR (word.getEnd(), (float) wordLine.getX() + widthOf (status.word, 30.0f, juce::Font::bold), 3.0) << status.word;

    // The note state is right-aligned to the box's right edge at x 596.
    const auto state = columnsWhere (image, noteState.withRight (statusPanel.getRight() - 4), isInk);
    ASSERT_FALSE (state.isEmpty());
    EXPECT_LE (state.getEnd(), noteState.getRight());
    EXPECT_GE (state.getEnd(), noteState.getRight() - 6);
    EXPECT_NEAR (state.getStart(), (float) noteState.getRight() - widthOf (status.state, 14.0f, juce::Font::plain), 3.0) << status.state;
    // Antialiasing leaves thin strokes short of the full colour, hence the wide tolerance.
    EXPECT_FALSE (columnsWhere (image, noteState, [] (juce::Colour c) { return isNear (c, textColour, 24); }).isEmpty());

    const auto lastNote = columnsWhere (image, lastNoteLine, isInk);

    // An empty expected text means that the line must hold no ink whatever.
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

    const auto captions = area (EditorLayout::caption (0)).getUnion (area (EditorLayout::caption (Parameter::count - 1)));
    for (auto text : { area (EditorLayout::title), area (EditorLayout::tagline), captions, area (EditorLayout::footer) })
        EXPECT_FALSE (columnsWhere (image, text, isText).isEmpty()) << "no text in " << text.toString();
}

// The word and the last-note line follow separate rules. An index outside the table, such as -1,
// -5 or numWords, shows "Play a note"; a length of 0 or less leaves the last-note line blank.
// IndexPastTable and NoNoteLength each break one rule while keeping the other. The names become
// test names, so they must be unique and alphanumeric.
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
        // A repaint of the whole window is recorded but does not end the wait; its area then fails
        // the final comparison with the panel.
        bool invalidateAll() override { areas.add ({ 0, 0, EditorLayout::width, EditorLayout::height }); return false; }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.add (area);
            if (onRepaint != nullptr)
                onRepaint();
            // JUCE passes a repaint on towards the parent or the screen only when this returns
            // true, so false ends it here.
            return false;
        }
        void releaseResources() override {}

        juce::Array<juce::Rectangle<int>> areas;
        // Empty until the test sets it, so repaints during set-up are only recorded.
        std::function<void()> onRepaint;
    };
}

TEST (Editor, StatusPanelAloneRepaintsAfterAWord)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sayvel sayvel;
    EditorWindow window (sayvel);
    auto& editor = *window.editor;

    auto* recorder = new RepaintRecorder();
    editor.setCachedComponentImage (recorder);  // the editor owns it from here
    // JUCE drops repaints of an invisible component. Becoming visible causes a repaint of its own,
    // which the next line discards.
    editor.setVisible (true);
    recorder->areas.clear();

    // Published with the window already open, so the change can only show once the message loop
    // runs.
    EngineProbe::publish (sayvel, 30, 470, false);

    // The panel follows the engine 15 times a second: the first repaint, or two
    // seconds without one, ends the wait.
    auto* messages = juce::MessageManager::getInstance();
    recorder->onRepaint = [messages] { messages->stopDispatchLoop(); };
    juce::Timer::callAfterDelay (2000, [messages] { messages->stopDispatchLoop(); });
    messages->runDispatchLoop();

    // If the wait timed out nothing was recorded, and the loop below would pass without checking
    // anything.
    ASSERT_FALSE (recorder->areas.isEmpty());

    // A child's repaint reaches the editor as the child's area, so a knob redrawn without need
    // would fail here too.
    for (auto area : recorder->areas)
        EXPECT_EQ (area, statusPanel);
}
