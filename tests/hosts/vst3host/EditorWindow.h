#pragma once

// The plug-in's editor view in an X11 window, hosted as a Linux VST3 host hosts it:
// the host's run loop on this thread, the view's frame, an optional content scale,
// reading the window's pixels back and pressing the mouse in it.
#include "Vst3Host.h"
#include "X11Input.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace Vst3Host
{
    using Clock = std::chrono::steady_clock;

    // The host in one object: the context handed to the factory and to both halves of
    // the plug-in, the frame of the editor view, and the run loop that serves the file
    // descriptors and timers the plug-in registers, on this thread.
    class X11Host final : public HostApplication<IPlugFrame, Linux::IRunLoop>
    {
    public:
        X11Host (std::u16string_view hostName, Display* displayToUse)
            : HostApplication (hostName), display (displayToUse) {}

        Display* const display;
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
        // from a copy and skips anything unregistered in the meantime. False if poll failed.
        bool runFor (std::chrono::milliseconds duration)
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
                    return false;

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

            return true;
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
    // Eight-bit red, green and blue, row by row.
    struct Picture
    {
        std::vector<uint8_t> pixels;
        int width = 0, height = 0;
    };

    // The controller's editor view embedded in a new top-level window of the host's.
    // Like hosts on a scaled screen, the host tells the view its scale once the view
    // has its frame and again once it is attached; the view then sizes itself.
    // If a step fails, error says which.
    class EditorWindow
    {
    public:
        EditorWindow (X11Host& hostToUse, Vst::IEditController& controller, float scale)
            : host (hostToUse), display (hostToUse.display)
        {
            view = owned (controller.createView (Vst::ViewType::kEditor));

            if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            {
                error = "the controller made no X11 editor view";
                return;
            }

            FUnknownPtr<IPlugViewContentScaleSupport> scaling (view);
            const auto setScale = [&] { return scaling != nullptr && scaling->setContentScaleFactor (scale) == kResultTrue; };

            view->setFrame (&host);

            if (! setScale())
            {
                error = "the editor view does not take a content scale";
                return;
            }

            ViewRect initial;
            view->getSize (&initial);

            host.window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0,
                                               (unsigned) initial.getWidth(), (unsigned) initial.getHeight(), 0, 0, 0);
            XStoreName (display, host.window, "Sayvel");
            XMapWindow (display, host.window);
            XSync (display, False);

            if (view->attached (reinterpret_cast<void*> (host.window), kPlatformTypeX11EmbedWindowID) != kResultTrue)
                error = "the editor view did not attach to the window";
            else if (! setScale())
                error = "the attached editor view refused its content scale";
            else if (! runFor (std::chrono::milliseconds (1500)))
                error = "the run loop failed";
            else
                attached = true;
        }

        ~EditorWindow()
        {
            if (attached)
                view->removed();

            if (view != nullptr)
                view->setFrame (nullptr);

            view = nullptr;

            if (host.window != 0)
                XDestroyWindow (display, std::exchange (host.window, 0));
        }

        bool runFor (std::chrono::milliseconds duration)
        {
            XSync (display, False);
            return host.runFor (duration);
        }

        ViewRect size() const
        {
            ViewRect result;
            view->getSize (&result);
            return result;
        }

        // The window's area read back from the root window, where the X server has
        // composed the plug-in's own child window into it; nothing if that fails.
        Picture grab() const
        {
            const auto rect = size();
            int x = 0, y = 0;
            Window child = 0;
            const auto root = DefaultRootWindow (display);
            XTranslateCoordinates (display, host.window, root, 0, 0, &x, &y, &child);

            Picture picture { readRgb (display, root, x, y, rect.getWidth(), rect.getHeight()), rect.getWidth(), rect.getHeight() };
            return picture.pixels.empty() ? Picture {} : picture;
        }

        // Presses the left button at one point of the view, moves to another in a few
        // steps and lets go, as the X server reports a real drag to the plug-in's window.
        bool drag (int fromX, int fromY, int toX, int toY)
        {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;

            if (XQueryTree (display, host.window, &root, &parent, &children, &count) == 0 || count == 0)
                return false;

            const auto target = children[0];
            XFree (children);

            const auto send = [&] (int type, int x, int y, unsigned state)
            {
                sendMouseEvent (display, target, type, x, y, state);
                return runFor (std::chrono::milliseconds (40));
            };

            constexpr int steps = 10;
            bool ok = send (ButtonPress, fromX, fromY, 0);

            for (int i = 1; i <= steps; ++i)
                ok = ok && send (MotionNotify, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps, Button1Mask);

            return ok && send (ButtonRelease, toX, toY, Button1Mask) && runFor (std::chrono::milliseconds (200));
        }

        std::string error;

    private:
        X11Host& host;
        Display* const display;
        IPtr<IPlugView> view;
        bool attached = false;

        EditorWindow (const EditorWindow&) = delete;
        EditorWindow& operator= (const EditorWindow&) = delete;
    };
}
