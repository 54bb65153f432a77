// Compression of whole LCD screens of real content: lines of text from a
// small built-in 5 x 7 font and a recorded signature drawn with straight
// segments, on a 240 x 64 pad LCD and on a 640 x 480 one. Throughput is
// counted in input bytes (the 1-bit bitmap), once per iteration.

#include "lcd/CompressGraphic.h"
#include "lcd/LCDGraphicBitmap.h"
#include "lcd/LCDGraphicDecode.h"
#include "sim/RecordedSignature.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Orvane;

namespace {

// Five columns per glyph, bit 0 the top row.
struct Glyph {
    char C;
    std::uint8_t Columns[5];
};
constexpr Glyph Font[] = {
    {'A', {0x7E, 0x11, 0x11, 0x11, 0x7E}}, {'B', {0x7F, 0x49, 0x49, 0x49, 0x36}},
    {'C', {0x3E, 0x41, 0x41, 0x41, 0x22}}, {'D', {0x7F, 0x41, 0x41, 0x22, 0x1C}},
    {'E', {0x7F, 0x49, 0x49, 0x49, 0x41}}, {'F', {0x7F, 0x09, 0x09, 0x09, 0x01}},
    {'G', {0x3E, 0x41, 0x49, 0x49, 0x7A}}, {'H', {0x7F, 0x08, 0x08, 0x08, 0x7F}},
    {'I', {0x00, 0x41, 0x7F, 0x41, 0x00}}, {'J', {0x20, 0x40, 0x41, 0x3F, 0x01}},
    {'K', {0x7F, 0x08, 0x14, 0x22, 0x41}}, {'L', {0x7F, 0x40, 0x40, 0x40, 0x40}},
    {'M', {0x7F, 0x02, 0x0C, 0x02, 0x7F}}, {'N', {0x7F, 0x04, 0x08, 0x10, 0x7F}},
    {'O', {0x3E, 0x41, 0x41, 0x41, 0x3E}}, {'P', {0x7F, 0x09, 0x09, 0x09, 0x06}},
    {'Q', {0x3E, 0x41, 0x51, 0x21, 0x5E}}, {'R', {0x7F, 0x09, 0x19, 0x29, 0x46}},
    {'S', {0x46, 0x49, 0x49, 0x49, 0x31}}, {'T', {0x01, 0x01, 0x7F, 0x01, 0x01}},
    {'U', {0x3F, 0x40, 0x40, 0x40, 0x3F}}, {'V', {0x1F, 0x20, 0x40, 0x20, 0x1F}},
    {'W', {0x3F, 0x40, 0x38, 0x40, 0x3F}}, {'X', {0x63, 0x14, 0x08, 0x14, 0x63}},
    {'Y', {0x07, 0x08, 0x70, 0x08, 0x07}}, {'Z', {0x61, 0x51, 0x49, 0x45, 0x43}},
    {'0', {0x3E, 0x51, 0x49, 0x45, 0x3E}}, {'1', {0x00, 0x42, 0x7F, 0x40, 0x00}},
    {'2', {0x42, 0x61, 0x51, 0x49, 0x46}}, {'3', {0x21, 0x41, 0x45, 0x4B, 0x31}},
    {'4', {0x18, 0x14, 0x12, 0x7F, 0x10}}, {'5', {0x27, 0x45, 0x45, 0x45, 0x39}},
    {'6', {0x3C, 0x4A, 0x49, 0x49, 0x30}}, {'7', {0x01, 0x71, 0x09, 0x05, 0x03}},
    {'8', {0x36, 0x49, 0x49, 0x49, 0x36}}, {'9', {0x06, 0x49, 0x49, 0x29, 0x1E}},
    {'.', {0x00, 0x60, 0x60, 0x00, 0x00}}, {',', {0x00, 0x50, 0x30, 0x00, 0x00}},
    {':', {0x00, 0x36, 0x36, 0x00, 0x00}}, {'-', {0x08, 0x08, 0x08, 0x08, 0x08}},
    {'/', {0x20, 0x10, 0x08, 0x04, 0x02}},
};

const Glyph* FindGlyph(char c) {
    for (const auto& g : Font) {
        if (g.C == c)
            return &g;
    }
    return nullptr; // blank, like a space
}

void Plot(LCDGraphicBitmap& bm, int x, int y) {
    bm.SetPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
}

void DrawText(LCDGraphicBitmap& bm, int x, int y, const std::string& text, int scale = 1) {
    for (char c : text) {
        if (const Glyph* g = FindGlyph(c)) {
            for (int col = 0; col < 5; ++col) {
                for (int row = 0; row < 7; ++row) {
                    if (!(g->Columns[col] >> row & 1))
                        continue;
                    for (int dy = 0; dy < scale; ++dy) {
                        for (int dx = 0; dx < scale; ++dx)
                            Plot(bm, x + col * scale + dx, y + row * scale + dy);
                    }
                }
            }
        }
        x += 6 * scale;
    }
}

void DrawLine(LCDGraphicBitmap& bm, int x0, int y0, int x1, int y1, int width) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        for (int w = 0; w < width; ++w) {
            Plot(bm, x0 + w, y0);
            Plot(bm, x0, y0 + w);
        }
        if (x0 == x1 && y0 == y1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Draws a recorded signature into the box; false when the recording is missing.
bool DrawSignature(LCDGraphicBitmap& bm, int x0, int y0, int x1, int y1, int width) {
    auto sig =
        Sim::LoadRecordedSignature(SCRIVEL_SHARED_DIR "/data/signatures/svc2004-task2/U10S1.TXT");
    if (!sig)
        return false;
    sig->ScaleInto(x0, y0, x1, y1);
    for (const auto& stroke : sig->Strokes()) {
        for (std::size_t i = 1; i < stroke.size(); ++i)
            DrawLine(bm, stroke[i - 1].X, stroke[i - 1].Y, stroke[i].X, stroke[i].Y, width);
    }
    return true;
}

struct Screen {
    std::unique_ptr<LCDGraphicBitmap> Bitmap;
    bool Ok = false;
};

// A receipt on a small pad: two lines of text, a signature over a line.
Screen SmallScreen() {
    Screen s;
    s.Bitmap = std::make_unique<LCDGraphicBitmap>(0, 0, 240, 64);
    auto& bm = *s.Bitmap;
    DrawText(bm, 2, 1, "AMOUNT DUE: 1,250.00  REF 2024/0611-17");
    DrawText(bm, 2, 10, "PLEASE SIGN BELOW, THEN PRESS OK");
    DrawLine(bm, 10, 58, 229, 58, 1);
    DrawText(bm, 2, 52, "X");
    s.Ok = DrawSignature(bm, 20, 19, 225, 56, 1);
    return s;
}

// A document page on a large pad: a heading, a page of body text, a signature box.
Screen LargeScreen() {
    Screen s;
    s.Bitmap = std::make_unique<LCDGraphicBitmap>(0, 0, 640, 480);
    auto& bm = *s.Bitmap;
    DrawText(bm, 16, 8, "SERVICE AGREEMENT 2024-17", 2);
    const std::string words[] = {"THE",      "SIGNER", "AGREES", "TO",       "TERMS",   "SET",
                                 "OUT",      "ABOVE",  "AND",    "CONFIRMS", "THAT",    "ALL",
                                 "DETAILS",  "GIVEN",  "ARE",    "CORRECT.", "PAYMENT", "OF",
                                 "1,250.00", "IS",     "DUE",    "WITHIN",   "30",      "DAYS,"};
    std::mt19937 rng(17);
    for (int line = 0; line < 30; ++line) {
        std::string text;
        while (true) {
            const std::string& w = words[rng() % std::size(words)];
            if ((text.size() + w.size() + 1) * 6 > 600)
                break;
            text += w + ' ';
        }
        DrawText(bm, 16, 32 + line * 10, text);
    }
    DrawLine(bm, 16, 340, 623, 340, 1);
    DrawLine(bm, 16, 470, 623, 470, 1);
    DrawText(bm, 16, 346, "SIGNATURE:");
    s.Ok = DrawSignature(bm, 40, 356, 600, 466, 2);
    return s;
}

// Random bits: the encoder's slowest input, for comparison only.
Screen NoiseScreen() {
    Screen s;
    s.Bitmap = std::make_unique<LCDGraphicBitmap>(0, 0, 640, 480);
    std::mt19937 rng(5);
    for (std::int32_t i = 0; i < s.Bitmap->DataSize; ++i)
        s.Bitmap->Data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(rng());
    s.Ok = true;
    return s;
}

const Screen& GetScreen(int which) {
    static const Screen screens[] = {SmallScreen(), LargeScreen(), NoiseScreen()};
    return screens[which];
}

const char* ScreenName(int which) {
    static const char* names[] = {"text+signature 240x64", "text+signature 640x480",
                                  "noise 640x480"};
    return names[which];
}

bool Prepare(benchmark::State& state, const std::uint8_t*& data, std::size_t& size) {
    const Screen& s = GetScreen(static_cast<int>(state.range(0)));
    if (!s.Ok) {
        state.SkipWithError("recorded signature not found");
        return false;
    }
    state.SetLabel(ScreenName(static_cast<int>(state.range(0))));
    data = s.Bitmap->Data.get();
    size = static_cast<std::size_t>(s.Bitmap->DataSize);
    return true;
}

// The design's use: count, then fill a buffer of exactly that length.
void BM_CountThenFill(benchmark::State& state) {
    const std::uint8_t* data;
    std::size_t size;
    if (!Prepare(state, data, size))
        return;
    const auto factor = static_cast<std::int32_t>(state.range(1));
    std::vector<std::uint8_t> out(CompressGraphicBound(size));
    std::size_t packed = 0;
    for (auto _ : state) {
        packed = CompressGraphic(factor, data, size, nullptr, 0);
        CompressGraphic(factor, data, size, out.data(), packed);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(packed);
}

// One pass into a buffer large enough for any input.
void BM_FillOnce(benchmark::State& state) {
    const std::uint8_t* data;
    std::size_t size;
    if (!Prepare(state, data, size))
        return;
    const auto factor = static_cast<std::int32_t>(state.range(1));
    std::vector<std::uint8_t> out(CompressGraphicBound(size));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CompressGraphic(factor, data, size, out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The pad simulator's side: expanding the payload again (bytes of bitmap).
void BM_Decompress(benchmark::State& state) {
    const std::uint8_t* data;
    std::size_t size;
    if (!Prepare(state, data, size))
        return;
    const std::vector<std::uint8_t> packed =
        CompressGraphic(static_cast<std::int32_t>(state.range(1)), data, size);
    std::vector<std::uint8_t> out(size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecompressGraphic(packed.data(), packed.size(), out.data(), size));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void ScreenArgs(benchmark::internal::Benchmark* b) {
    for (int screen = 0; screen < 3; ++screen) {
        for (int factor : {6, 8})
            b->Args({screen, factor});
    }
    b->ArgNames({"screen", "factor"});
}

} // namespace

BENCHMARK(BM_CountThenFill)->Apply(ScreenArgs);
BENCHMARK(BM_FillOnce)->Apply(ScreenArgs);
BENCHMARK(BM_Decompress)->Apply(ScreenArgs);
