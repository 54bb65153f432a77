// Drawing a signature read from a record: any points, any justification, pen
// and pad geometry, into small rasters.
#include "FuzzSupport.h"
#include "render/SignatureDrawing.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane;
    static constexpr float Scales[] = {0.7f,
                                       1.0f,
                                       0.0f,
                                       -1.0f,
                                       100.0f,
                                       1e30f,
                                       std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN()};

    // Record setting, drawing settings, then the record.
    Fuzz::InputReader input(data, size);
    const Fuzz::RecordSetting setting = Fuzz::RecordSettingOf(input.Byte());
    const std::int32_t mode = static_cast<std::int8_t>(input.Byte());
    const std::int32_t pen = input.Int16();
    // Sides of 1 .. 64 pixels, or negative for an empty raster.
    const std::int32_t xSize = static_cast<std::int8_t>(input.Byte()) % 65;
    const std::int32_t ySize = static_cast<std::int8_t>(input.Byte()) % 65;
    const std::int32_t justifyX = input.Int16();
    const std::int32_t justifyY = input.Int16();
    RenderGeometry geometry;
    geometry.LogicalXSize = input.Int16();
    geometry.LogicalYSize = input.Int16();
    geometry.Resolution = input.Int16();
    const std::uint8_t brush = input.Byte();

    Signature& sig = Fuzz::FreshSignature(0);
    SigKeys keys;
    Fuzz::ApplyRecordSetting(sig, keys, setting);
    SigFile record;
    Fuzz::LoadBytes(record, input.Rest(), input.RestSize());
    if (!ReadSigFile(sig, keys, record))
        return 0;
    sig.AntiAliasLineScale = Scales[brush % std::size(Scales)];
    sig.AntiAliasSpotSize = Scales[(brush >> 4) % std::size(Scales)];

    // A side of 0 asks for the logical size, which may be far too large here.
    const std::int32_t w = xSize == 0 ? 1 : xSize;
    const std::int32_t h = ySize == 0 ? 1 : ySize;
    CoverageRaster raster;
    FUZZ_CHECK(DrawSignature(sig, geometry, justifyX, justifyY, w, h, mode, pen, raster));
    const bool empty = w < 0 || h < 0;
    FUZZ_CHECK(raster.Width == (empty ? 0 : w) && raster.Height == (empty ? 0 : h));
    FUZZ_CHECK(raster.Pixels.size() == static_cast<std::size_t>(raster.Width) * raster.Height);
    FUZZ_CHECK(sig.JustifyMode >= 0 && sig.JustifyMode < JustifyModeCount);
    return 0;
}
