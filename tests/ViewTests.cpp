// The editor view of the built Sayvel.vst3 in a real X11 window, hosted through VST3
// alone as a Linux host hosts it, at scale 1 and at scale 2 as on a HiDPI screen.
// CTest runs it on a virtual X server.
#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None, Bool) would otherwise replace.
#include "EditorLayout.h"
#include "EditorWindow.h"
#include "Parameters.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#ifndef SAYVEL_VST3_MODULE
 #error "SAYVEL_VST3_MODULE must name the built plug-in module"
#endif

namespace
{
    using namespace Steinberg;
    using Vst3Host::Picture;

    // The title and tagline, and the footer: text colour on the window's background.
    constexpr Box textAreas[] { { EditorLayout::title.x, EditorLayout::title.y, EditorLayout::title.width, EditorLayout::tagline.bottom() - EditorLayout::title.y },
                                EditorLayout::footer };

    constexpr uint8_t backgroundGreen = 0x24, textGreen = 0xEB;

    // How far a pixel of a text area is from the background towards the text, 0 to 1.
    double inkAt (const Picture& p, int x, int y)
    {
        const auto green = p.pixels[(size_t) (3 * (y * p.width + x) + 1)];
        return std::clamp ((green - backgroundGreen) / double (textGreen - backgroundGreen), 0.0, 1.0);
    }

    // The mean width, in pixels, of the anti-aliased edge of text, scanned along the
    // rows of the text areas at the picture's scale: pixels partly inked per crossing
    // of the half-ink level. Drawn at any resolution an edge is about one pixel wide;
    // an enlarged picture widens every edge by the enlargement (exactly twice for
    // repeated pixels, more for interpolated ones).
    double edgeWidth (const Picture& p, int scale)
    {
        double partial = 0, crossings = 0;

        for (const auto& a : textAreas)
            for (int y = a.y * scale; y < a.bottom() * scale; ++y)
                for (int x = a.x * scale; x < a.right() * scale; ++x)
                {
                    const auto ink = inkAt (p, x, y);
                    partial += ink > 0.1 && ink < 0.9;
                    crossings += (ink < 0.5) != (inkAt (p, x + 1, y) < 0.5);
                }

        return crossings > 0 ? partial / crossings : 0;
    }

    // The picture enlarged twice, by repeating each pixel or by bilinear interpolation.
    Picture enlarged (const Picture& p, bool interpolate)
    {
        Picture result { {}, 2 * p.width, 2 * p.height };

        const auto at = [&] (int x, int y, int c)
        {
            return (double) p.pixels[(size_t) (3 * (std::clamp (y, 0, p.height - 1) * p.width + std::clamp (x, 0, p.width - 1)) + c)];
        };

        for (int y = 0; y < result.height; ++y)
            for (int x = 0; x < result.width; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    if (! interpolate)
                    {
                        result.pixels.push_back ((uint8_t) at (x / 2, y / 2, c));
                        continue;
                    }

                    // Pixel centres: this one sits at (x + 0.5) / 2 - 0.5 in the source.
                    const auto sx = (x + 0.5) / 2 - 0.5, sy = (y + 0.5) / 2 - 0.5;
                    const auto x0 = (int) std::floor (sx), y0 = (int) std::floor (sy);
                    const auto fx = sx - x0, fy = sy - y0;
                    const auto top = at (x0, y0, c) * (1 - fx) + at (x0 + 1, y0, c) * fx;
                    const auto bottom = at (x0, y0 + 1, c) * (1 - fx) + at (x0 + 1, y0 + 1, c) * fx;
                    result.pixels.push_back ((uint8_t) std::lround (top * (1 - fy) + bottom * fy));
                }

        return result;
    }

    //==============================================================================
    class ViewTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The plug-in asks about window-manager atoms that a bare X server lacks.
            XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
            display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr) << "no X display: run under xvfb-run";
            host = owned (new Vst3Host::X11Host (u"Sayvel view test", display));

            module.emplace (SAYVEL_VST3_MODULE);
            ASSERT_TRUE (module->isEntered()) << module->error;
            factory = module->makeFactory();
            ASSERT_NE (factory, nullptr);

            FUnknownPtr<IPluginFactory3> factory3 (factory);
            ASSERT_NE (factory3, nullptr);
            ASSERT_EQ (factory3->setHostContext (host->unknownCast()), kResultOk);

            instance.emplace();
            ASSERT_EQ (Vst3Host::open (*instance, *factory, componentClass(), host->unknownCast()), "");
        }

        void TearDown() override
        {
            instance.reset();
            factory = nullptr;
            module.reset();

            if (display != nullptr)
                XCloseDisplay (display);
        }

        // The factory lists the component first.
        FUID componentClass() const
        {
            PClassInfo info {};
            factory->getClassInfo (0, &info);
            return FUID::fromTUID (info.cid);
        }

        std::vector<double> parameterValues() const
        {
            std::vector<double> values;

            for (int32 i = 0; i < instance->controller->getParameterCount(); ++i)
            {
                Vst::ParameterInfo info {};
                instance->controller->getParameterInfo (i, info);
                values.push_back (instance->controller->getParamNormalized (info.id));
            }

            return values;
        }

        Display* display = nullptr;
        IPtr<Vst3Host::X11Host> host;
        std::optional<Vst3Host::Module> module;
        IPtr<IPluginFactory> factory;
        std::optional<Vst3Host::Instance> instance;
    };
}

//==============================================================================
TEST_F (ViewTest, ViewAtScaleTwoIsTwiceAsLargeAndDrawnAtThatResolution)
{
    Picture once, twice;

    {
        Vst3Host::EditorWindow window (*host, *instance->controller, 1.0f);
        ASSERT_EQ (window.error, "");
        EXPECT_EQ (window.size().getWidth(), EditorLayout::width);
        EXPECT_EQ (window.size().getHeight(), EditorLayout::height);
        once = window.grab();
    }

    {
        Vst3Host::EditorWindow window (*host, *instance->controller, 2.0f);
        ASSERT_EQ (window.error, "");
        EXPECT_EQ (window.size().getWidth(), 2 * EditorLayout::width);
        EXPECT_EQ (window.size().getHeight(), 2 * EditorLayout::height);
        twice = window.grab();
    }

    ASSERT_EQ (once.pixels.size(), (size_t) (EditorLayout::width * EditorLayout::height * 3));
    ASSERT_EQ (twice.pixels.size(), (size_t) (4 * EditorLayout::width * EditorLayout::height * 3));

    const auto sharp = edgeWidth (twice, 2);
    const auto repeated = edgeWidth (enlarged (once, false), 2);
    const auto interpolated = edgeWidth (enlarged (once, true), 2);

    EXPECT_GT (sharp, 0.2) << "no anti-aliased text edges at scale 2";
    EXPECT_LT (sharp, 0.7 * repeated) << "edges " << sharp << " px wide, the 1x picture enlarged by repeating pixels " << repeated;
    EXPECT_LT (sharp, 0.7 * interpolated) << "edges " << sharp << " px wide, the 1x picture enlarged by interpolation " << interpolated;
}

TEST_F (ViewTest, KnobFollowsTheMouseAtScaleTwoAsAtScaleOne)
{
    // A drag straight up from the centre of the threshold knob, above its value box,
    // by the same distance in the editor's own units.
    const auto knob = EditorLayout::knob (Parameter::threshold);
    const auto x = knob.x + knob.width / 2, y = knob.y + (knob.height - EditorLayout::valueBoxHeight) / 2;
    const auto dragThresholdKnob = [&] (float scale)
    {
        Vst3Host::EditorWindow window (*host, *instance->controller, scale);
        EXPECT_EQ (window.error, "");

        const auto before = parameterValues();
        const auto at = [scale] (int v) { return (int) std::lround (v * scale); };
        EXPECT_TRUE (window.drag (at (x), at (y), at (x), at (y - 40)));

        auto change = parameterValues();

        for (size_t i = 0; i < change.size(); ++i)
            change[i] -= before[i];

        return change;
    };

    const auto once = dragThresholdKnob (1.0f);
    const auto twice = dragThresholdKnob (2.0f);
    ASSERT_EQ (once.size(), 5u);
    ASSERT_EQ (twice.size(), 5u);

    EXPECT_GT (once[1], 0.05) << "a drag at scale 1 did not turn the knob";

    for (size_t i = 0; i < once.size(); ++i)
    {
        SCOPED_TRACE ("parameter " + std::to_string (i));
        EXPECT_NEAR (twice[i], once[i], 0.01);
    }
}
