// sayvel-live's window on a virtual X server, playing through a real JACK server: it
// shows the plug-in's editor with the audio settings button below it, and a click on
// the button opens the device selector. With SAYVEL_LIVE_SCREENSHOTS=FOLDER it saves
// both windows there as sayvel-live.png and sayvel-live-settings.png.
#include "LiveHarness.h"

#include <juce_graphics/juce_graphics.h>

#include "X11Input.h"

#include <set>

namespace
{
    // The window is expected to be exactly 640 by 386: the editor's 350 rows, then the strip's 36,
    // whose middle row is 350 + 18 = 368.
    constexpr int editorWidth = 640, editorHeight = 350, stripHeight = 36;

    // Holds one connection to the X server for the whole test. The methods use it unchecked, so a
    // caller must first make sure that display is not null.
    class X11Display
    {
    public:
        // Passing False to XInternAtom creates a missing atom rather than only looking it up.
        // Atoms last until the server resets, which by default can happen when its last client
        // leaves, so this connection has to stay open while the program runs.
        X11Display() : display (XOpenDisplay (nullptr))
        {
            // Windows come and go while the test looks at them: an error is no reason to exit.
            XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

            // A desktop's window manager defines these; JUCE sets them only where they exist.
            if (display != nullptr)
                for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE",
                                          "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                                          "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS" })
                    XInternAtom (display, name, False);
        }

        ~X11Display()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        // The viewable top-level window of that name, or 0.
        Window find (const char* name) const
        {
            Window root = 0, parent = 0, *children = nullptr, found = 0;
            unsigned count = 0;
            // Only direct children of the root are listed, so a window inside a window manager's
            // frame would not be found by its own title. If the query fails, count stays 0 and the
            // result is 0.
            XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count);

            for (unsigned i = 0; i < count && found == 0; ++i)
            {
                XTextProperty windowName {};
                XWindowAttributes attributes {};

                if (XGetWMName (display, children[i], &windowName) && windowName.value != nullptr)
                {
                    // The whole title must match, so "Sayvel" does not find "Audio settings". A
                    // window that exists but is not yet mapped is passed over, which lets a caller
                    // poll until it is shown.
                    if (juce::String::fromUTF8 ((const char*) windowName.value, (int) windowName.nitems) == name
                        && XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable)
                        found = children[i];

                    XFree (windowName.value);
                }
            }

            if (children != nullptr)
                XFree (children);

            return found;
        }

        // Gives a null image, of width and height 0, when no pixels could be read; the size and
        // colour checks in the test then fail.
        juce::Image grab (Window window) const
        {
            XWindowAttributes attributes {};
            XGetWindowAttributes (display, window, &attributes);
            const auto rgb = readRgb (display, window, 0, 0, attributes.width, attributes.height);

            if (rgb.empty())
                return {};

            juce::Image picture (juce::Image::RGB, attributes.width, attributes.height, false);

            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    // Three bytes a pixel, rows packed without padding: in a picture 640 wide,
                    // pixel (2, 1) starts at byte (640 + 2) * 3 = 1926.
                    const auto* pixel = rgb.data() + ((size_t) y * (size_t) attributes.width + (size_t) x) * 3;
                    picture.setPixelAt (x, y, juce::Colour (pixel[0], pixel[1], pixel[2]));
                }

            return picture;
        }

        // A left click as the X server reports one to the window.
        void click (Window window, int x, int y) const
        {
            for (const auto type : { ButtonPress, ButtonRelease })
            {
                // X reports the button state from just before an event: nothing held at the press,
                // button 1 held at the release.
                sendMouseEvent (display, window, type, x, y, type == ButtonRelease ? Button1Mask : 0);
                // Xlib may keep requests in its own buffer, so without the flush the event could
                // wait there during the sleep.
                XFlush (display);
                std::this_thread::sleep_for (50ms);
            }
        }

        Display* const display;
    };

    // A flat fill counts as 1 and an empty area as 0, so a minimum count tells a drawn area from a
    // blank one.
    int distinctColours (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::set<juce::uint32> colours;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                colours.insert (image.getPixelAt (x, y).getARGB());

        return (int) colours.size();
    }

    void saveIfAsked (const juce::Image& image, const char* name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("SAYVEL_LIVE_SCREENSHOTS", {});

        if (folder.isEmpty())
            return;

        // A relative folder is taken from the working directory; an absolute one replaces it.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (folder).getChildFile (name);
        // FileOutputStream appends to an existing file, so an old picture has to go first.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        EXPECT_TRUE (stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream)) << file.getFullPathName();
    }
}

TEST (LiveWindowTest, ShowsTheEditorAndOpensTheAudioSettings)
{
    const X11Display x11;
    ASSERT_NE (x11.display, nullptr) << "no X server (the test runs under xvfb-run)";

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sayvel-live-window-" + juce::String (getpid()));
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);

    {
        JackServer server (folder);
        Program live ({ SAYVEL_LIVE, "--device", "JACK" }, folder, "live");

        // The window may be mapped before it has its size and its first paint, and a
        // loaded machine can take its time over both: look until the picture is whole.
        Window window = 0;
        juce::Image picture;
        eventually ([&]
        {
            window = x11.find ("Sayvel");
            picture = window != 0 ? x11.grab (window) : juce::Image();
            return picture.getWidth() == editorWidth && distinctColours (picture, { editorWidth, editorHeight }) > 50;
        }, 10s);
        ASSERT_NE (window, 0u) << live.errors();
        ASSERT_EQ (picture.getWidth(), editorWidth);
        ASSERT_EQ (picture.getHeight(), editorHeight + stripHeight);
        EXPECT_GT (distinctColours (picture, { editorWidth, editorHeight }), 50) << "the editor is not drawn";
        EXPECT_GT (distinctColours (picture, { 0, editorHeight, editorWidth, stripHeight }), 5) << "the settings button is not drawn";
        saveIfAsked (picture, "sayvel-live.png");

        // The button sits at the right of the strip below the editor.
        x11.click (window, editorWidth - 6 - 70, editorHeight + stripHeight / 2);
        Window settings = 0;
        juce::Image dialog;
        eventually ([&]
        {
            settings = x11.find ("Audio settings");
            dialog = settings != 0 ? x11.grab (settings) : juce::Image();
            return distinctColours (dialog, dialog.getBounds()) > 20;
        }, 5s);
        ASSERT_NE (settings, 0u) << live.errors();
        EXPECT_GT (distinctColours (dialog, dialog.getBounds()), 20) << "the device selector is not drawn";
        saveIfAsked (dialog, "sayvel-live-settings.png");

        live.signal (SIGTERM);
        EXPECT_EQ (live.wait (5s), 0) << live.errors();
    }

    folder.deleteRecursively();
}
