#include "render/ImageFile.h"

#include "platform/AtomicFile.h"
#include "platform/Profile.h"
#include "render/PngImage.h"
#include "render/SignatureDrawing.h"
#include "signature/Signature.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

namespace Orvane {

namespace {

constexpr double InchesPerCentimetre = 0.39370078740157477;

std::int32_t ClampToInt32(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

void Put16(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t v) {
    Put16(at, v);
    Put16(at + 2, v >> 16);
}

bool SizesFit(std::span<const std::uint8_t> raster, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0)
        return false;
    const std::int64_t pixels = std::int64_t{width} * height;
    return pixels <= MaxRasterPixels && raster.size() == static_cast<std::size_t>(pixels);
}

std::int32_t BitsPerPixel(std::int32_t format) {
    return format == ImageFileMono1 ? 1 : 8;
}

// The 54 header bytes and the palette. The two size fields of the
// run-length format are filled in once its pixel data is known.
void WriteHeaderAndPalette(std::uint8_t* h, std::int32_t width, std::int32_t height,
                           std::int32_t format, ImageResolution resolution,
                           std::uint32_t imageSize) {
    const std::int32_t bits = BitsPerPixel(format);
    const std::uint32_t colours = bits == 1 ? 2 : 256;
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, imageSize + BitmapPixelDataOffset);
    Put32(h + 6, 0);
    Put32(h + 10, BitmapPixelDataOffset);
    Put32(h + 14, BitmapInfoHeaderSize);
    Put32(h + 18, static_cast<std::uint32_t>(width));
    Put32(h + 22, static_cast<std::uint32_t>(height));
    Put16(h + 26, 1);
    Put16(h + 28, static_cast<std::uint32_t>(bits));
    Put32(h + 30, format == ImageFileRunLength8 ? 1 : 0);
    Put32(h + 34, imageSize);
    Put32(h + 38, static_cast<std::uint32_t>(resolution.X));
    Put32(h + 42, static_cast<std::uint32_t>(resolution.Y));
    Put32(h + 46, colours);
    Put32(h + 50, colours);
    std::uint8_t* palette = h + BitmapFileHeaderSize + BitmapInfoHeaderSize;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // 1 bit: black, white, then unused entries of zero bytes.
        const std::uint8_t grey = bits == 8 ? static_cast<std::uint8_t>(i) : i == 1 ? 255 : 0;
        palette[4 * i + 0] = grey;
        palette[4 * i + 1] = grey;
        palette[4 * i + 2] = grey;
        palette[4 * i + 3] = 0;
    }
}

// Pixel rows, from the raster's last row to its first, so that the file's
// bottom-up order shows the signature upright. The sizes have been checked.
void WriteBitmapPixels(std::span<const std::uint8_t> raster, std::int32_t width,
                       std::int32_t height, std::int32_t format, std::vector<std::uint8_t>& out) {
    const auto w = static_cast<std::size_t>(width);
    if (format == ImageFileRunLength8) {
        for (std::int32_t y = height - 1; y >= 0; --y) {
            const std::uint8_t* row = raster.data() + static_cast<std::size_t>(y) * w;
            std::size_t x = 0;
            while (x < w) {
                const std::uint8_t c = row[x];
                std::size_t n = 1;
                while (x + n < w && n < 255 && row[x + n] == c)
                    ++n;
                out.push_back(static_cast<std::uint8_t>(n));
                out.push_back(static_cast<std::uint8_t>(255 - c));
                x += n;
            }
            out.push_back(0);
            out.push_back(0);
        }
        out.back() = 1; // the last end of line becomes the end of the bitmap
        return;
    }
    const auto stride = static_cast<std::size_t>(BitmapStride(width, BitsPerPixel(format)));
    for (std::int32_t y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = raster.data() + static_cast<std::size_t>(y) * w;
        const std::size_t start = out.size();
        out.resize(start + stride, 0);
        std::uint8_t* dest = out.data() + start;
        if (format == ImageFileGrey8) {
            for (std::size_t x = 0; x < w; ++x)
                dest[x] = static_cast<std::uint8_t>(255 - row[x]);
        } else {
            for (std::size_t x = 0; x < w; ++x)
                if (row[x] <= 128)
                    dest[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
        }
    }
}

// The signature's file bytes. The raster is read under the signature lock;
// a PNG is compressed after the lock is given back, from a copy.
bool SignatureBitmap(Signature& sig, std::vector<std::uint8_t>& bytes) {
    CoverageRaster raster;
    PngImageOptions options;
    ImageResolution resolution;
    {
        SignatureLock lock(sig);
        resolution = {sig.ImageXResolution, sig.ImageYResolution};
        if (sig.ImageFileFormat != ImageFilePng)
            return WriteBitmapFile(sig.Raster, sig.ImageXSize, sig.ImageYSize, sig.ImageFileFormat,
                                   resolution, bytes);
        options = sig.PngOptions;
        if (!PngOptionsFit(options) || sig.ImageXSize <= 0 || sig.ImageYSize <= 0 ||
            sig.Raster.size() !=
                static_cast<std::size_t>(std::int64_t{sig.ImageXSize} * sig.ImageYSize))
            return false;
        try {
            raster = {sig.Raster, sig.ImageXSize, sig.ImageYSize};
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // The raster is drawn already: the scale has no part here.
    options.Scale = 1;
    return EncodePngDrawing(raster, options, resolution, bytes);
}

} // namespace

std::int32_t PixelsPerMetre(double dotsPerInch) {
    const double ppm = dotsPerInch * 100.0 * InchesPerCentimetre;
    if (std::isnan(ppm))
        return 0;
    if (ppm <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (ppm >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(ppm);
}

ImageResolution PadImageResolution(const RenderGeometry& pad, std::int32_t xSize,
                                   std::int32_t ySize) {
    const std::int64_t ppm = PixelsPerMetre(pad.Resolution);
    const std::int64_t sW = pad.LogicalXSize;
    const std::int64_t sH = pad.LogicalYSize;
    return {sW != 0 ? ClampToInt32(xSize * ppm / sW) : 0,
            sH != 0 ? ClampToInt32(ySize * ppm / sH) : 0};
}

ImageResolution ScreenImageResolution(double dpiX, double dpiY) {
    return {PixelsPerMetre(dpiX), PixelsPerMetre(dpiY)};
}

std::int64_t BitmapStride(std::int32_t width, std::int32_t bitsPerPixel) {
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    const std::int64_t rowBytes = (std::int64_t{width} * bitsPerPixel + 7) / 8;
    return (rowBytes + 3) / 4 * 4;
}

bool WriteBitmapFile(std::span<const std::uint8_t> raster, std::int32_t width, std::int32_t height,
                     std::int32_t format, ImageResolution resolution,
                     std::vector<std::uint8_t>& out) {
    out.clear();
    if (format < 0 || format >= WrittenImageFileFormats || !SizesFit(raster, width, height))
        return false;
    // With at most MaxRasterPixels pixels every size below fits in 32 bits:
    // the run-length data takes at most 2 bytes per pixel plus 2 per row. Its
    // length is not known beforehand, so only the uncompressed forms reserve.
    const std::size_t reserve =
        format == ImageFileRunLength8
            ? static_cast<std::size_t>(BitmapPixelDataOffset)
            : static_cast<std::size_t>(BitmapPixelDataOffset +
                                       BitmapStride(width, BitsPerPixel(format)) * height);
    try {
        out.reserve(reserve);
        out.resize(BitmapPixelDataOffset);
        WriteBitmapPixels(raster, width, height, format, out);
    } catch (const std::bad_alloc&) {
        out.clear();
        out.shrink_to_fit();
        return false;
    }
    const auto imageSize = static_cast<std::uint32_t>(out.size() - BitmapPixelDataOffset);
    WriteHeaderAndPalette(out.data(), width, height, format, resolution, imageSize);
    return true;
}

bool WriteImageFile(Signature& sig, const std::string& path) {
    std::vector<std::uint8_t> bytes;
    // The file is written after the lock is given back: a slow disk must not
    // hold up capture or painting.
    if (!SignatureBitmap(sig, bytes))
        return false;
    return ReplaceFile(path, bytes);
}

ImageScale ConfiguredImageScale() {
    return SigGetPrivateProfileInt("Tablet", "ImageScreenResolution", 1, ConfigurationFileName) == 0
               ? ImageScale::Pad
               : ImageScale::Screen;
}

bool WriteImageFile(Signature& sig, const RenderGeometry& pad, const std::string& path,
                    std::int32_t penWidth, ImageScale scale, double dpiX, double dpiY) {
    std::vector<std::uint8_t> bytes;
    bool png = false;
    CoverageRaster pngDrawing;
    PngImageOptions pngOptions;
    ImageResolution resolution;
    {
        SignatureLock lock(sig);
        resolution = scale == ImageScale::Pad
                         ? PadImageResolution(pad, sig.ImageXSize, sig.ImageYSize)
                         : ScreenImageResolution(dpiX, dpiY);
        sig.ImageXResolution = resolution.X;
        sig.ImageYResolution = resolution.Y;
        png = sig.ImageFileFormat == ImageFilePng;
        if (png) {
            // Drawn under this hold, encoded after it: compressing a large
            // drawing must not hold up capture or painting.
            pngOptions = sig.PngOptions;
            if (!DrawPngRaster(sig, pad, penWidth, pngOptions, pngDrawing))
                return false;
        } else {
            // A drawing that cannot be made would leave an older raster
            // behind: that is not a picture of this signature, so nothing is
            // written.
            if (!DrawSignature(sig, pad, penWidth))
                return false;
            if (!SignatureBitmap(sig, bytes))
                return false;
        }
    }
    if (png && !EncodePngDrawing(pngDrawing, pngOptions, resolution, bytes))
        return false;
    return ReplaceFile(path, bytes);
}

bool WriteImageFile(Signature& sig, const RenderGeometry& pad, const std::string& path,
                    std::int32_t penWidth, double dpiX, double dpiY) {
    return WriteImageFile(sig, pad, path, penWidth, ConfiguredImageScale(), dpiX, dpiY);
}

bool RasterToBgrx(std::span<const std::uint8_t> raster, std::int32_t width, std::int32_t height,
                  std::span<std::uint8_t> pixels, std::ptrdiff_t bytesPerLine) {
    if (!SizesFit(raster, width, height) || bytesPerLine < std::ptrdiff_t{4} * width)
        return false;
    const auto line = static_cast<std::size_t>(bytesPerLine);
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // The last row needs only its pixels; divided, so that no product wraps.
    if (pixels.size() < 4 * w || (h > 1 && (pixels.size() - 4 * w) / (h - 1) < line))
        return false;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = raster.data() + y * w;
        std::uint8_t* dest = pixels.data() + y * line;
        for (std::size_t x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint8_t>(255 - row[x]);
            dest[4 * x + 0] = v;
            dest[4 * x + 1] = v;
            dest[4 * x + 2] = v;
            dest[4 * x + 3] = 0xFF;
        }
    }
    return true;
}

} // namespace Orvane
