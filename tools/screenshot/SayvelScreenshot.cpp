// Opens Sayvel's editor the way a Linux VST3 host does and saves the window as a PNG:
// loads the built module, creates and connects its component and controller, embeds
// the controller's "editor" view in an X11 window, serves the view's run loop for a
// moment and then reads the window's pixels back from the X server.
#include "Vst3Host.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#ifndef SAYVEL_VST3_MODULE
 #error "SAYVEL_VST3_MODULE must name the built plug-in module"
#endif

// The editor interfaces' IDs, which the SDK defines only in its own view classes.
namespace Steinberg
{
    DEF_CLASS_IID (IPlugFrame)
    DEF_CLASS_IID (Linux::IRunLoop)
}

namespace
{
    using namespace Steinberg;
    using Clock = std::chrono::steady_clock;

    [[noreturn]] void fail (const std::string& why)
    {
        std::fprintf (stderr, "SayvelScreenshot: %s\n", why.c_str());
        std::exit (1);
    }

    //==============================================================================
    // The whole host in one object: the context handed to the factory and to both
    // halves of the plug-in, the frame of the editor view, and the run loop that
    // serves the file descriptors and timers the plug-in registers, on this thread.
    class Host final : public Vst3Host::HostApplication<IPlugFrame, Linux::IRunLoop>
    {
    public:
        Host() : HostApplication (u"Sayvel screenshot") {}

        Display* display = nullptr;
        Window window = 0;

        tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
        {
            if (view == nullptr || newSize == nullptr)
                return kInvalidArgument;

            XResizeWindow (display, window, (unsigned) newSize->getWidth(), (unsigned) newSize->getHeight());
            return view->onSize (newSize);
        }

        tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
        {
            if (handler == nullptr)
                return kInvalidArgument;

            handlers.push_back ({ handler, fd });
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
        {
            handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.handler == handler; }),
                            handlers.end());
            return kResultTrue;
        }

        tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
        {
            if (handler == nullptr || milliseconds == 0)
                return kInvalidArgument;

            const std::chrono::milliseconds period ((long long) milliseconds);
            timers.push_back ({ handler, period, Clock::now() + period });
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
        {
            timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
                          timers.end());
            return kResultTrue;
        }

        // Waits on the registered descriptors and fires due timers until the time is up.
        // A handler may register or unregister others while it runs, so each call works
        // from a copy and skips anything unregistered in the meantime.
        void runFor (std::chrono::milliseconds duration)
        {
            for (const auto end = Clock::now() + duration; Clock::now() < end;)
            {
                auto wake = end;

                for (const auto& t : timers)
                    wake = std::min (wake, t.due);

                const auto waiting = handlers;
                std::vector<pollfd> fds;

                for (const auto& h : waiting)
                    fds.push_back ({ h.fd, POLLIN, 0 });

                const auto timeout = std::chrono::ceil<std::chrono::milliseconds> (wake - Clock::now()).count();

                if (poll (fds.data(), fds.size(), (int) std::max<long long> (0, timeout)) < 0)
                    fail ("poll failed");

                for (size_t i = 0; i < fds.size(); ++i)
                    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (waiting[i]))
                        waiting[i].handler->onFDIsSet (waiting[i].fd);

                for (const auto& t : std::vector<TimerEntry> (timers))
                    if (t.due <= Clock::now() && isRegistered (t.handler))
                    {
                        t.handler->onTimer();

                        for (auto& live : timers)
                            if (live.handler == t.handler)
                                live.due = Clock::now() + live.period;
                    }
            }
        }

    private:
        struct HandlerEntry { Linux::IEventHandler* handler; Linux::FileDescriptor fd; };
        struct TimerEntry { Linux::ITimerHandler* handler; std::chrono::milliseconds period; Clock::time_point due; };

        bool isRegistered (const HandlerEntry& entry) const
        {
            return std::any_of (handlers.begin(), handlers.end(),
                                [&] (const auto& h) { return h.handler == entry.handler && h.fd == entry.fd; });
        }

        bool isRegistered (Linux::ITimerHandler* handler) const
        {
            return std::any_of (timers.begin(), timers.end(), [&] (const auto& t) { return t.handler == handler; });
        }

        std::vector<HandlerEntry> handlers;
        std::vector<TimerEntry> timers;
    };

    //==============================================================================
    struct Rgb { std::vector<png_byte> pixels; int width, height; };

    // Reads the window's area back from the root window, where the X server has
    // composed the plug-in's own child window into it.
    Rgb grabWindow (Display* display, Window window, int width, int height)
    {
        int x = 0, y = 0;
        Window child = 0;
        const auto root = DefaultRootWindow (display);
        XTranslateCoordinates (display, window, root, 0, 0, &x, &y, &child);

        auto* image = XGetImage (display, root, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

        if (image == nullptr)
            fail ("could not read the window's pixels");

        const auto channel = [] (unsigned long pixel, unsigned long mask)
        {
            const auto shift = __builtin_ctzl (mask);
            return (png_byte) (((pixel & mask) >> shift) * 255 / (mask >> shift));
        };

        Rgb rgb { {}, width, height };

        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
            {
                const auto pixel = XGetPixel (image, col, row);
                rgb.pixels.insert (rgb.pixels.end(), { channel (pixel, image->red_mask),
                                                       channel (pixel, image->green_mask),
                                                       channel (pixel, image->blue_mask) });
            }

        XDestroyImage (image);
        return rgb;
    }

    void writePng (const Rgb& rgb, const char* path)
    {
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        image.width = (png_uint_32) rgb.width;
        image.height = (png_uint_32) rgb.height;
        image.format = PNG_FORMAT_RGB;

        if (! png_image_write_to_file (&image, path, 0, rgb.pixels.data(), 0, nullptr))
            fail (std::string ("could not write ") + path + ": " + image.message);
    }

    bool isOneColour (const Rgb& rgb)
    {
        for (size_t i = 3; i < rgb.pixels.size(); ++i)
            if (rgb.pixels[i] != rgb.pixels[i % 3])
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

    // Opens the editor as a host does, lets it draw, and reads back what it drew.
    Rgb screenshotEditor (IPluginFactory& factory, Host& host)
    {
        // Offering the run loop with the host context lets the plug-in run its messages on this thread.
        if (FUnknownPtr<IPluginFactory3> factory3 (&factory); factory3 != nullptr)
            factory3->setHostContext (host.unknownCast());

        Vst3Host::Instance instance;

        if (const auto problem = Vst3Host::open (instance, factory, componentClass (factory), host.unknownCast()); ! problem.empty())
            fail (problem);

        auto view = owned (instance.controller->createView (Vst::ViewType::kEditor));

        if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            fail ("the controller made no X11 editor view");

        ViewRect size;
        view->getSize (&size);

        host.window = XCreateSimpleWindow (host.display, DefaultRootWindow (host.display), 0, 0,
                                           (unsigned) size.getWidth(), (unsigned) size.getHeight(), 0, 0, 0);
        XStoreName (host.display, host.window, "Sayvel");
        XMapWindow (host.display, host.window);
        XSync (host.display, False);

        view->setFrame (&host);

        if (view->attached (reinterpret_cast<void*> (host.window), kPlatformTypeX11EmbedWindowID) != kResultTrue)
            fail ("the editor view did not attach to the window");

        host.runFor (std::chrono::milliseconds (1500));
        view->getSize (&size);
        XSync (host.display, False);

        auto rgb = grabWindow (host.display, host.window, size.getWidth(), size.getHeight());

        view->removed();
        view->setFrame (nullptr);
        view = nullptr;
        XDestroyWindow (host.display, host.window);
        return rgb;
    }
}

//==============================================================================
int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf (stderr, "usage: %s OUTPUT.png [MODULE.so]\n", argv[0]);
        return 2;
    }

    const char* modulePath = argc > 2 ? argv[2] : SAYVEL_VST3_MODULE;

    // The plug-in asks about window-manager atoms that a bare X server lacks. Xlib's
    // default handler would end the process on the first such error, so this host,
    // like others, lets X errors pass.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    const auto host = owned (new Host);
    host->display = XOpenDisplay (nullptr);

    if (host->display == nullptr)
        fail ("cannot open the X display (run it under xvfb-run)");

    Rgb rgb;

    {
        Vst3Host::Module module (modulePath);

        if (! module.isEntered())
            fail (module.error);

        const auto factory = module.makeFactory();

        if (factory == nullptr)
            fail ("the module made no factory");

        rgb = screenshotEditor (*factory, *host);
    }

    XCloseDisplay (host->display);

    if (isOneColour (rgb))
        fail ("the editor drew nothing into its window");

    writePng (rgb, argv[1]);
    std::printf ("SayvelScreenshot: wrote %s (%d x %d)\n", argv[1], rgb.width, rgb.height);
    return 0;
}
