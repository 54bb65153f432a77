// SVG documents of a signature: the document's form, view boxes, widths and
// refusals. How a real renderer draws them is checked in tests/widgets.
#include "render/SignatureSvg.h"

#include "signature/Signature.h"
#include "support/TestData.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvane;

namespace {

struct P {
    std::int32_t X, Y, Pressure = 0;
};

void Fill(Signature& sig, const std::vector<std::vector<P>>& strokes) {
    for (const auto& stroke : strokes) {
        sig.NewStroke();
        for (const P& p : stroke)
            sig.AddPoint(p.X, p.Y, 0, p.Pressure);
    }
}

std::string Svg(Signature& sig, const SvgOptions& options = {}, const RenderGeometry& geometry = {},
                std::int32_t pen = 1) {
    std::string out;
    EXPECT_TRUE(WriteSignatureSvg(sig, geometry, pen, options, out));
    return out;
}

struct ViewBox {
    double X = 0, Y = 0, Width = 0, Height = 0;
};

ViewBox ViewBoxOf(const std::string& svg) {
    ViewBox b;
    const auto at = svg.find("viewBox=\"");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        std::sscanf(svg.c_str() + at, "viewBox=\"%lf %lf %lf %lf\"", &b.X, &b.Y, &b.Width,
                    &b.Height);
    return b;
}

// Each path of a pressure-width document: its width and its points.
struct PathRun {
    double Width = 0;
    std::vector<std::pair<int, int>> Points;
};

std::vector<PathRun> Runs(const std::string& svg) {
    std::vector<PathRun> runs;
    const std::regex path(R"re(<path stroke-width="([0-9.]+)" d="([^"]*)"/>)re");
    const std::regex point(R"re([ML](-?\d+) (-?\d+))re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator();
         ++it) {
        PathRun run;
        run.Width = std::stod((*it)[1]);
        const std::string d = (*it)[2];
        for (auto p = std::sregex_iterator(d.begin(), d.end(), point); p != std::sregex_iterator();
             ++p)
            run.Points.emplace_back(std::stoi((*p)[1]), std::stoi((*p)[2]));
        runs.push_back(run);
    }
    return runs;
}

} // namespace

// One path per stroke at the image's line width: a repeated position adds
// nothing, a stroke of equal points is a dot, a stroke of one point draws
// nothing (as in the raster). The size prints at the pad's 410 per inch.
TEST(SignatureSvg, DocumentOfStrokesDotsAndSinglePoints) {
    Signature sig;
    Fill(sig,
         {{{100, 200}, {150, 250}, {150, 250}, {300, 260}}, {{400, 400}, {400, 400}}, {{10, 10}}});
    EXPECT_EQ(Svg(sig),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"5.2439in\" "
              "height=\"3.4146in\" viewBox=\"0 0 2150 1400\">\n"
              "<g fill=\"none\" stroke=\"#000000\" stroke-width=\"1.4\" stroke-linecap=\"round\" "
              "stroke-linejoin=\"round\">\n"
              "<path d=\"M100 200L150 250L300 260\"/>\n"
              "<path d=\"M400 400L400 400\"/>\n"
              "</g>\n</svg>\n");

    // A colour, an explicit width and a pad of unknown resolution (no
    // physical size then).
    SvgOptions o;
    o.InkColour = 0x12AB00;
    o.StrokeWidth = 12.5;
    const std::string coloured = Svg(sig, o, {1000, 500, 0});
    EXPECT_NE(coloured.find("stroke=\"#12ab00\" stroke-width=\"12.5\""), std::string::npos);
    EXPECT_NE(coloured.find("version=\"1.1\" viewBox=\"0 0 1000 500\""), std::string::npos);
    EXPECT_EQ(coloured.find(" width="), std::string::npos);
}

TEST(SignatureSvg, AutomaticWidthIsTheImageLine) {
    struct Case {
        const char* Name;
        std::int32_t Pen, ImageX, ImageY;
        float LineScale;
        double Expected; // logical units
    };
    const Case cases[] = {
        // 1 * 430 / 2150 = 0 pixels: the one-pixel floor, 1.4 pixels of 5 units.
        {"thin_pen_small_image", 1, 430, 280, 0.7f, 7.0},
        {"pen_of_four_pixels", 20, 430, 280, 0.7f, 28.0},
        {"logical_size_without_image_size", 3, 0, 280, 0.7f, 4.2},
        {"no_band_keeps_a_pixel", 1, 430, 280, 0.0f, 5.0},
        {"negative_scale_as_none", 5, 2150, 1400, -1.0f, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_NEAR(ImageStrokeWidth({}, c.Pen, c.ImageX, c.ImageY, c.LineScale), c.Expected, 1e-4);
    }
    EXPECT_EQ(ImageStrokeWidth({0, 1400, 410}, 1, 430, 280, 0.7f), 0.0);

    // The document takes it from the signature's image settings.
    Signature sig;
    Fill(sig, {{{0, 0}, {10, 10}}});
    sig.ImageXSize = 430;
    sig.ImageYSize = 280;
    EXPECT_NE(Svg(sig, {}, {}, 20).find("stroke-width=\"28\""), std::string::npos);
}

TEST(SignatureSvg, TrimmedViewBoxHoldsTheInkTheLineAndTheMargin) {
    Signature sig;
    Fill(sig, {{{300, 400}, {900, 650}}, {{1200, 500}, {1250, 520}}});
    SvgOptions o;
    o.Trim = true;
    o.StrokeWidth = 10;
    o.TrimMargin = 20;
    ViewBox b = ViewBoxOf(Svg(sig, o));
    EXPECT_DOUBLE_EQ(b.X, 300 - 25);
    EXPECT_DOUBLE_EQ(b.Y, 400 - 25);
    EXPECT_DOUBLE_EQ(b.Width, 950 + 50);
    EXPECT_DOUBLE_EQ(b.Height, 250 + 50);
    // Printed at the pad's resolution: the box's width in inches.
    EXPECT_NE(Svg(sig, o).find("width=\"2.439in\""), std::string::npos);

    // Pressure widths can reach twice the width: the box leaves room for it.
    sig.Strokes[0].Points[0].Pressure = 100;
    o.PressureWidth = true;
    b = ViewBoxOf(Svg(sig, o));
    EXPECT_DOUBLE_EQ(b.X, 300 - 30);
    EXPECT_DOUBLE_EQ(b.Width, 950 + 60);

    // Nothing to trim to: the pad's range.
    Signature empty;
    b = ViewBoxOf(Svg(empty, o));
    EXPECT_DOUBLE_EQ(b.Width, 2150);
    EXPECT_DOUBLE_EQ(b.Height, 1400);
    // Trimmed, a pad without a logical range still shows its ink.
    EXPECT_EQ(ViewBoxOf(Svg(sig, o, {0, 0, 0})).Width, 950 + 60);
}

// Each run of one width starts where the one before ended, widths are
// sixteenths of the stroke width from 1/4 to 2, the mean pressure draws the
// stroke width itself.
TEST(SignatureSvg, PressureWidthsFollowThePressureInJoinedRuns) {
    Signature sig;
    std::vector<P> ramp;
    for (int i = 0; i <= 40; ++i)
        ramp.push_back({100 + 20 * i, 300 + (i % 2) * 5, 25 * i}); // 0 .. 1000
    Fill(sig, {ramp, {{50, 50, 500}, {50, 50, 500}}});
    SvgOptions o;
    o.StrokeWidth = 16;
    o.PressureWidth = true;
    const std::string svg = Svg(sig, o);
    const std::vector<PathRun> runs = Runs(svg);
    ASSERT_GE(runs.size(), 10u) << svg;
    // The ramp's runs, then the dot.
    const PathRun& dot = runs.back();
    ASSERT_EQ(dot.Points.size(), 2u);
    EXPECT_EQ(dot.Points[0], dot.Points[1]);
    double mean = 0;
    for (const P& p : ramp)
        mean += p.Pressure > 0 ? p.Pressure : 0;
    mean = (mean + 1000) / (40 + 2); // the ramp's positive pressures and the dot's
    EXPECT_NEAR(dot.Width, 16 * std::round(500 / mean * 16) / 16, 1e-9);

    std::pair<int, int> last = {100, 300};
    double previous = 0;
    for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
        SCOPED_TRACE(k);
        const PathRun& r = runs[k];
        EXPECT_EQ(r.Points.front(), last); // joined to the run before
        last = r.Points.back();
        EXPECT_GE(r.Width, 4.0);
        EXPECT_LE(r.Width, 32.0);
        EXPECT_DOUBLE_EQ(r.Width, std::round(r.Width)); // sixteenths of 16
        EXPECT_GT(r.Width, previous);                   // the ramp only grows
        previous = r.Width;
    }
    EXPECT_EQ(last, (std::pair<int, int>{900, 300}));
    EXPECT_EQ(svg.find("<g fill=\"none\" stroke=\"#000000\" stroke-width"), std::string::npos);

    // Without any pressure the widths stay constant.
    Signature flat;
    Fill(flat, {{{0, 0}, {100, 100}, {200, 0}}});
    const std::string constant = Svg(flat, o);
    EXPECT_TRUE(Runs(constant).empty());
    EXPECT_NE(constant.find("stroke-width=\"16\""), std::string::npos);
}

TEST(SignatureSvg, RefusedOptionsAndPadsWithoutARange) {
    Signature sig;
    Fill(sig, {{{10, 10}, {20, 20}}});
    struct Case {
        const char* Name;
        SvgOptions Options;
        RenderGeometry Geometry;
    };
    auto with = [](auto change) {
        SvgOptions o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {"negative_width", with([](SvgOptions& o) { o.StrokeWidth = -1; }), {}},
        {"width_not_a_number",
         with([](SvgOptions& o) { o.StrokeWidth = std::numeric_limits<double>::quiet_NaN(); }),
         {}},
        {"infinite_width",
         with([](SvgOptions& o) { o.StrokeWidth = std::numeric_limits<double>::infinity(); }),
         {}},
        {"negative_margin", with([](SvgOptions& o) { o.TrimMargin = -1; }), {}},
        {"ink_beyond_24_bits", with([](SvgOptions& o) { o.InkColour = 0x1000000; }), {}},
        {"no_logical_width", {}, {0, 1400, 410}},
        {"negative_logical_height", {}, {2150, -5, 410}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string out = "old";
        EXPECT_FALSE(WriteSignatureSvg(sig, c.Geometry, 1, c.Options, out));
        EXPECT_TRUE(out.empty());
    }
    TestSupport::ScratchDir dir;
    EXPECT_FALSE(WriteSvgFile(sig, {0, 0, 0}, 1, {}, (dir / "none.svg").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "none.svg"));
    EXPECT_FALSE(WriteSvgFile(sig, {}, 1, {}, (dir / "no" / "such.svg").string()));
    ASSERT_TRUE(WriteSvgFile(sig, {}, 1, {}, (dir / "s.svg").string()));
    std::ifstream in(dir / "s.svg", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), Svg(sig));
}
