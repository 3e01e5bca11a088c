#pragma once

namespace
{
    // A rectangle of the editor, in its own units; plain, so that a test that hosts the
    // built plug-in can read the layout without the framework.
    struct Box
    {
        int x, y, width, height;

        constexpr int right() const  { return x + width; }
        constexpr int bottom() const { return y + height; }
    };

    // Where everything sits in the editor's window. SayvelEditor.h draws and lays out
    // from this, and the tests look where it says.
    namespace EditorLayout
    {
        constexpr int width = 640, height = 350;
        constexpr int valueBoxWidth = 96, valueBoxHeight = 24;  // below each knob, within its box

        constexpr Box title        { 27, 14, 570, 42 };
        constexpr Box tagline      { 29, 59, 570, 22 };
        constexpr Box statusPanel  { 26, 95, 588, 89 };
        constexpr Box wordLine     { 44, 105, 395, 43 };
        constexpr Box noteState    { 421, 111, 175, 27 };
        constexpr Box lastNoteLine { 44, 151, 530, 20 };
        constexpr Box footer       { 28, 319, 584, 20 };

        // Knob i, in parameter order, and its caption below it.
        constexpr Box knob (int i)    { return { 28 + 148 * i, 198, 140, 86 }; }
        constexpr Box caption (int i) { return { 28 + 148 * i, 285, 140, 22 }; }
    }
}
