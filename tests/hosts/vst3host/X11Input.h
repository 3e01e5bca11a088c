#pragma once

// What a test does to a window through the X server: reads its pixels back and sends
// it the left mouse button, as the server reports a real press, drag and release.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

namespace
{
    // An area of a window as 8-bit RGB, row by row; empty if the server gives no image.
    inline std::vector<uint8_t> readRgb (Display* display, Drawable drawable, int x, int y, int width, int height)
    {
        auto* image = XGetImage (display, drawable, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

        if (image == nullptr)
            return {};

        const auto channel = [] (unsigned long pixel, unsigned long mask)
        {
            const auto shift = __builtin_ctzl (mask);
            return (uint8_t) (((pixel & mask) >> shift) * 255 / (mask >> shift));
        };

        std::vector<uint8_t> rgb;
        rgb.reserve ((size_t) width * (size_t) height * 3);

        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
            {
                const auto pixel = XGetPixel (image, col, row);
                rgb.insert (rgb.end(), { channel (pixel, image->red_mask), channel (pixel, image->green_mask), channel (pixel, image->blue_mask) });
            }

        XDestroyImage (image);
        return rgb;
    }

    // One event of the left button at (x, y) in the window: ButtonPress, MotionNotify
    // or ButtonRelease, with the buttons held before it in state.
    inline void sendMouseEvent (Display* display, Window window, int type, int x, int y, unsigned state)
    {
        XEvent event {};
        auto& button = event.xbutton;
        button.type = type;
        button.display = display;
        button.window = window;
        button.root = DefaultRootWindow (display);
        button.time = CurrentTime;
        button.x = x;
        button.y = y;
        Window child = 0;
        XTranslateCoordinates (display, window, button.root, x, y, &button.x_root, &button.y_root, &child);
        button.state = state;
        button.button = Button1;
        button.same_screen = True;

        if (type == MotionNotify)
            event.xmotion.is_hint = NotifyNormal;

        XSendEvent (display, window, True, NoEventMask, &event);
    }
}
