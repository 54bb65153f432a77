// scrivel lcd text / lcd image: a text or a picture on the pad's LCD.
#include "LcdPicture.h"

#include "LcdPad.h"
#include "PadReport.h"
#include "scrivel/Files.h"
#include "scrivel/ScrivelSimulator.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if SCRIVEL_TOOL_WITH_QT
#include "scrivel/Scrivel.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QImageReader>
#endif

namespace Orvane::Cli {
namespace {

#if SCRIVEL_TOOL_WITH_QT

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    // Keeps text.end() - suffix.size() below from pointing before the start of a shorter text.
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// Where and how the picture goes on the pad, handed to LCDWriteString or LCDSendGraphic as it
// stands. ParsePlacement is what holds the values to their ranges: 16 bits for X, Y and Dest, one
// byte for Mode.
struct Placement {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Dest = 0;
    std::int32_t Mode = 0;
};

// --at X,Y, --dest and --mode. X starts at the LCD's left edge (a picture
// cannot start left of it); Y may be negative, rows above the LCD are the
// pad's business. Both are 16-bit fields.
std::optional<Placement> ParsePlacement(const Args& args) {
    Placement p;
    const auto at = args.Get("at");
    if (!at) {
        LcdUsage("'lcd " + args.Positional()[0] + "' needs --at X,Y");
        return std::nullopt;
    }
    const auto comma = at->find(',');
    // Without a comma both values stay empty, so a missing comma and a number out of range end in
    // the same message. "12,-5" splits into X 12 and Y -5.
    const auto x =
        comma == std::string::npos ? std::nullopt : ParseInteger(at->substr(0, comma), 0, 32767);
    const auto y = comma == std::string::npos ? std::nullopt
                                              : ParseInteger(at->substr(comma + 1), -32768, 32767);
    if (!x || !y) {
        LcdUsage("--at takes X,Y with X from 0 to 32767 and Y from -32768 to 32767, got '" + *at +
                 "'");
        return std::nullopt;
    }
    p.X = *x;
    p.Y = *y;
    // The mode is the record's mode byte; D only chooses the command.
    const auto dest = args.GetInt("dest", 0, -32768, 32767);
    if (!dest)
        return std::nullopt;
    const auto mode = args.GetInt("mode", 0, 0, 255);
    if (!mode)
        return std::nullopt;
    p.Dest = static_cast<std::int32_t>(*dest);
    p.Mode = static_cast<std::int32_t>(*mode);
    return p;
}

// FAMILY,SIZE: SIZE in points, or in pixels with the suffix "px". The family
// is everything before the last comma, so a family name may hold commas.
std::optional<QFont> ParseFont(const std::string& text) {
    const auto comma = text.rfind(',');
    // A comma in first place would leave the family name empty.
    if (comma == std::string::npos || comma == 0)
        return std::nullopt;
    std::string size = text.substr(comma + 1);
    const bool pixels = EndsWithNoCase(size, "px");
    if (pixels)
        size.resize(size.size() - 2);
    double v = 0;
    auto [ptr, ec] = std::from_chars(size.data(), size.data() + size.size(), v);
    // The number must use up the whole text, so "12pt" is refused. Writing !(v > 0) instead of v
    // <= 0 also refuses a NaN, which from_chars can read; infinity falls to the upper limit.
    if (ec != std::errc() || ptr != size.data() + size.size() || !(v > 0) || v > 4096)
        return std::nullopt;
    QFont font(QString::fromStdString(text.substr(0, comma)));
    if (pixels) {
        // QFont takes pixel sizes as whole numbers: "24px" passes and "24.5px" is refused instead
        // of being cut to 24. The test also keeps "0.5px" from becoming size 0.
        if (v != static_cast<int>(v))
            return std::nullopt;
        font.setPixelSize(static_cast<int>(v));
    } else {
        font.setPointSizeF(v);
    }
    return font;
}

// What the simulated LCD shows, as a binary PBM or, for any other suffix,
// in whatever picture format Qt writes for it.
bool SaveScreen(const ScrivelSimulator::LcdScreen& screen, const std::string& path) {
    if (EndsWithNoCase(path, ".pbm"))
        return screen.WritePbm(path);
    // At least one pixel each way, because a QImage without width or height is null and cannot be
    // saved. An empty screen becomes a single white pixel.
    QImage image(std::max(screen.Width, 1), std::max(screen.Height, 1), QImage::Format_Grayscale8);
    image.fill(255);
    for (std::int32_t y = 0; y < screen.Height; ++y)
        for (std::int32_t x = 0; x < screen.Width; ++x)
            if (screen.Dark(x, y))
                image.setPixel(x, y, qRgb(0, 0, 0));
    // Made in memory, so that the file is replaced whole as every other file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name for Qt to go by, so the format is taken from the path: "shot.PNG"
    // gives "png". When Qt cannot write the format, save fails and the && below leaves the file at
    // the path untouched.
    const QByteArray format = QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1();
    return image.save(&buffer, format.constData()) &&
           Files::ReplaceFile(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Checks the command line before Qt starts, then loads or measures the picture, opens the pad,
// sends one command and reports. Bad options and an unreadable picture give ExitUsage; a picture
// too large, a pad that does not open or confirm, and a screen that cannot be saved give
// ExitFailed.
int Run(const Args& args, bool text) {
    const auto& words = args.Positional();
    // The first word is the command itself, the second its text or file.
    if (words.size() != 2)
        return LcdUsage(text ? "'lcd text' takes one TEXT" : "'lcd image' takes one FILE");
    const auto placement = ParsePlacement(args);
    if (!placement)
        return ExitUsage;
    if (args.Has("save-screen") && !args.Has("simulate"))
        return LcdUsage("--save-screen shows the simulated pad's LCD: it needs --simulate");
    std::optional<QFont> font;
    if (text) {
        const auto fontText = args.Get("font");
        if (!fontText)
            return LcdUsage("'lcd text' needs --font FAMILY,SIZE");
        font = ParseFont(*fontText);
        if (!font)
            return LcdUsage("--font takes FAMILY,SIZE with SIZE in points or with 'px' in pixels, "
                            "got '" +
                            *fontText + "'");
    } else if (args.Has("font")) {
        return LcdUsage("--font belongs to 'lcd text'");
    }

    // The tool draws off screen: no display is needed, and the resolution
    // that sizes fonts in points is the same everywhere.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv and may change them, so they need static
    // storage and a writable name, not a string literal.
    static int argc = 1;
    static char name[] = "scrivel";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    QImage image;
    const QString content =
        QString::fromUtf8(words[1].data(), static_cast<qsizetype>(words[1].size()));
    if (!text) {
        QImageReader reader(QString::fromStdString(words[1]));
        image = reader.read();
        if (image.isNull()) {
            PrintError("cannot read the picture '" + words[1] +
                       "': " + reader.errorString().toStdString());
            return ExitUsage;
        }
    }

    // Made after the application and so destroyed before it: a widget must not exist without a
    // QApplication.
    Scrivel widget;
    WarnOfConfiguration(widget);
    std::int32_t w = 0;
    std::int32_t h = 0;
    if (text) {
        const QFontInfo info(*font);
        // QFontInfo describes the font Qt really matched. A substitute only earns a warning; the
        // text is still measured and sent with it.
        if (info.family().compare(font->family(), Qt::CaseInsensitive) != 0)
            std::cerr << "scrivel: font '" << font->family().toStdString() << "' not found, using '"
                      << info.family().toStdString() << "'\n";
        w = widget.LCDStringWidth(*font, content);
        h = widget.LCDStringHeight(*font, content);
        // Without this check, a text that measures zero in either direction would go on to the pad
        // as a picture with no pixels.
        if (w <= 0 || h <= 0)
            return LcdUsage("the text draws nothing (it measures " + std::to_string(w) + " x " +
                            std::to_string(h) + " pixels)");
    } else {
        w = image.width();
        h = image.height();
    }
    // The width is counted from the byte boundary left of X and rounded up to whole bytes of eight
    // pixels. X 13 with width 100 gives (5 + 100 + 7) / 8 * 8 = 112. At X 0 a width of 32760 still
    // fits, while 32761 rounds up to 32768 and is refused. Testing w first keeps the sum from
    // overflowing.
    if (w > 32767 || h > 32767 || (placement->X % 8 + w + 7) / 8 * 8 > 32767) {
        PrintError("a picture of " + std::to_string(w) + " x " + std::to_string(h) +
                   " pixels at X " + std::to_string(placement->X) +
                   " does not fit the command's 16-bit fields");
        return ExitFailed;
    }

    // Lives until the end of the function, since the received bytes and the screen are read from
    // it after the control has closed the pad.
    std::unique_ptr<ScrivelSimulator> pad;
    if (args.Has("simulate")) {
        pad = StartSimulatedLcdPad(widget);
        if (!pad)
            return ExitFailed;
        const PadSettings p = widget.GetPadSettings();
        // With either configured dimension at 0 or below, the simulator keeps the size it came
        // with.
        if (p.LCDXSize > 0 && p.LCDYSize > 0)
            pad->SetLcdSize(p.LCDXSize, p.LCDYSize);
    }

    if (!OpenLcdPad(widget))
        return ReportOpenFailure(widget, "lcd");
    const bool confirmed = text ? widget.LCDWriteString(placement->Dest, placement->Mode,
                                                        placement->X, placement->Y, *font, content)
                                : widget.LCDSendGraphic(placement->Dest, placement->Mode,
                                                        placement->X, placement->Y, image);
    // Closes the pad whether or not it confirmed; nothing below talks to it through the control.
    widget.SetTabletState(0);

    // Printed for an unconfirmed picture too, so this line tells what was sent and not that it
    // arrived; the exit status tells that.
    std::cout << "picture " << w << " x " << h << " at " << placement->X << ',' << placement->Y
              << '\n';
    int status = confirmed ? ExitOk : ExitFailed;
    if (!confirmed)
        PrintError("the pad did not confirm the picture");
    if (pad) {
        // A confirmed command was received whole before the pad answered.
        const std::vector<std::uint8_t> received = pad->Received();
        // Eleven bytes are shown in hex and the rest only counted: 500 received bytes print 11
        // pairs and "+ 489 payload bytes". The min keeps the range inside the buffer when fewer
        // arrived.
        const std::size_t head = std::min<std::size_t>(received.size(), 11);
        std::cout << "pad received: "
                  << HexBytes(std::vector<std::uint8_t>(received.begin(), received.begin() + head));
        if (received.size() > head)
            std::cout << " + " << received.size() - head << " payload bytes";
        std::cout << '\n';
        if (const auto file = args.Get("save-screen")) {
            // Saved after an unconfirmed command as well. A save that fails turns even a confirmed
            // run into ExitFailed.
            const ScrivelSimulator::LcdScreen screen = pad->Screen();
            if (SaveScreen(screen, *file)) {
                std::cout << "screen " << screen.Width << " x " << screen.Height << " saved to "
                          << *file << '\n';
            } else {
                PrintError("cannot write the screen to '" + *file + "'");
                status = ExitFailed;
            }
        }
    }
    return status;
}

#endif

} // namespace

// The caller must make sure there is a first positional word, as it is read before any check; a
// word other than "text" is taken as the image command. Options are checked ahead of the Qt
// branch, so a wrong option gives ExitUsage in builds with and without Qt.
int RunLcdPicture(const Args& args) {
    const bool text = args.Positional()[0] == "text";
    if (!CheckOptions(args, "lcd", {"simulate", "at", "dest", "mode", "save-screen", "font"}))
        return ExitUsage;
#if SCRIVEL_TOOL_WITH_QT
    return Run(args, text);
#else
    PrintError(std::string("'lcd ") + (text ? "text" : "image") +
               "' renders with Qt, and this scrivel was built without it");
    return ExitFailed;
#endif
}

} // namespace Orvane::Cli
