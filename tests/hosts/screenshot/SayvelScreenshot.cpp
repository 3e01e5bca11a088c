// Opens Sayvel's editor the way a Linux VST3 host does and saves the window as a PNG:
// loads the built module, creates and connects its component and controller, embeds
// the controller's "editor" view in an X11 window, serves the view's run loop for a
// moment and then reads the window's pixels back from the X server. It does so once
// at scale 1 and once at scale 2, as on a HiDPI screen.
#include "EditorWindow.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#ifndef SAYVEL_VST3_MODULE
 #error "SAYVEL_VST3_MODULE must name the built plug-in module"
#endif

namespace
{
    using namespace Steinberg;

    [[noreturn]] void fail (const std::string& why)
    {
        std::fprintf (stderr, "SayvelScreenshot: %s\n", why.c_str());
        std::exit (1);
    }

    void writePng (const Vst3Host::Picture& picture, const std::string& path)
    {
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        image.width = (png_uint_32) picture.width;
        image.height = (png_uint_32) picture.height;
        image.format = PNG_FORMAT_RGB;

        if (! png_image_write_to_file (&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr))
            fail ("could not write " + path + ": " + image.message);
    }

    bool isOneColour (const Vst3Host::Picture& picture)
    {
        for (size_t i = 3; i < picture.pixels.size(); ++i)
            if (picture.pixels[i] != picture.pixels[i % 3])
                return false;

        return true;
    }

    FUID componentClass (IPluginFactory& factory)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info {};

            if (factory.getClassInfo (i, &info) == kResultOk && std::string_view (info.category) == kVstAudioEffectClass)
                return FUID::fromTUID (info.cid);
        }

        fail ("the factory lists no audio effect");
    }

    // Opens the editor at the given scale, lets it draw, and reads back what it drew.
    Vst3Host::Picture screenshotEditor (Vst::IEditController& controller, Vst3Host::X11Host& host, float scale)
    {
        Vst3Host::EditorWindow window (host, controller, scale);

        if (! window.error.empty())
            fail (window.error);

        auto picture = window.grab();

        if (picture.pixels.empty())
            fail ("could not read the window's pixels");

        if (isOneColour (picture))
            fail ("the editor drew nothing into its window");

        return picture;
    }
}

//==============================================================================
int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3 || std::string_view (argv[1]).size() < 4
        || std::string_view (argv[1]).substr (std::string_view (argv[1]).size() - 4) != ".png")
    {
        std::fprintf (stderr, "usage: %s OUTPUT.png [MODULE.so]\n"
                              "writes OUTPUT.png at scale 1 and OUTPUT@2x.png at scale 2\n", argv[0]);
        return 2;
    }

    const std::string output (argv[1]);
    const std::string output2x = output.substr (0, output.size() - 4) + "@2x.png";
    const char* modulePath = argc > 2 ? argv[2] : SAYVEL_VST3_MODULE;

    // The plug-in asks about window-manager atoms that a bare X server lacks. Xlib's
    // default handler would end the process on the first such error, so this host,
    // like others, lets X errors pass.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        fail ("cannot open the X display (run it under xvfb-run)");

    const auto host = owned (new Vst3Host::X11Host (u"Sayvel screenshot", display));
    Vst3Host::Picture once, twice;

    {
        Vst3Host::Module module (modulePath);

        if (! module.isEntered())
            fail (module.error);

        const auto factory = module.makeFactory();

        if (factory == nullptr)
            fail ("the module made no factory");

        // Offering the run loop with the host context lets the plug-in run its messages on this thread.
        if (FUnknownPtr<IPluginFactory3> factory3 (factory); factory3 != nullptr)
            factory3->setHostContext (host->unknownCast());

        Vst3Host::Instance instance;

        if (const auto problem = Vst3Host::open (instance, *factory, componentClass (*factory), host->unknownCast()); ! problem.empty())
            fail (problem);

        once = screenshotEditor (*instance.controller, *host, 1.0f);
        twice = screenshotEditor (*instance.controller, *host, 2.0f);
    }

    XCloseDisplay (display);

    writePng (once, output);
    writePng (twice, output2x);
    std::printf ("SayvelScreenshot: wrote %s (%d x %d) and %s (%d x %d)\n", output.c_str(), once.width, once.height,
                 output2x.c_str(), twice.width, twice.height);
    return 0;
}
