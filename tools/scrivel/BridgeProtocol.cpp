/*
 * Translates between the bridge's JSON text frames and typed values, and decides which hosts and
 * web origins match. ParseRequest checks a frame step by step, from its nesting to its operation,
 * and reads the parameters through Arguments, which keeps the first fault; the result carries
 * either a Request or an Error. ReplyOk, ReplyError and EventText build the text that goes back,
 * and Dump writes it out. Nothing is kept between calls apart from constant tables.
 */
#include "BridgeProtocol.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

namespace Orvane::Bridge {
namespace {

using nlohmann::json;

// The characters go through unsigned char because std::tolower is undefined for negative values,
// which bytes above 0x7F may be in a plain char.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// How deep arrays and objects nest, outside strings; stops counting once
// past `limit`.
int Nesting(std::string_view text, int limit) {
    // Counted on the raw text before the JSON parser sees it. {"a":[1]} gives 2, while {"a":"[["}
    // gives 1, as brackets inside a string do not count. Unbalanced text is not refused here; that
    // is left to the parser.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

Error Bad(std::string message) {
    return {ErrorCode::BadRequest, std::move(message), {}};
}

// The arguments of one request, read with the reason of the first fault.
class Arguments {
public:
    // Holds a reference, so the JSON object must outlive the reader.
    explicit Arguments(const json& object) : Object(object) {}

    // Once a fault is set, the readers below return their fallback or nothing and leave the fault
    // alone. A caller can thus read a row of arguments and test Failed once at the end.
    bool Failed() const { return Fault.has_value(); }
    // To be called only after Failed has returned true, since it dereferences the optional.
    Error TakeFault() { return std::move(*Fault); }

    bool Has(const char* name) const { return Object.contains(name); }
    void Fail(std::string message) {
        if (!Failed())
            Fault = Bad(std::move(message));
    }

    // An integer argument within least..most; `fallback` when absent.
    std::int32_t Int(const char* name, std::int32_t fallback, std::int64_t least,
                     std::int64_t most) {
        auto it = Object.find(name);
        if (it == Object.end() || Failed())
            return fallback;
        std::int64_t v = 0;
        // In this JSON library is_number_integer is also true for unsigned numbers, so the signed
        // case has to exclude them.
        if (it->is_number_integer() && !it->is_number_unsigned()) {
            v = it->get<std::int64_t>();
        } else if (it->is_number_unsigned()) {
            const auto u = it->get<std::uint64_t>();
            // A value above the range becomes most + 1 and fails the range test. Cast directly,
            // 18446744073709551615 would turn into -1 and pass for an argument that may be
            // negative.
            v = u > static_cast<std::uint64_t>(most) ? most + 1 : static_cast<std::int64_t>(u);
        } else if (it->is_number_float()) {
            const double d = it->get<double>();
            // A float counts when it is whole: 3.0 is read as 3, 3.5 is refused. The limit of 9e15
            // lies below 2^53, so the doubles let through are exact and fit the 64-bit cast.
            if (!std::isfinite(d) || d != std::floor(d) || d < -9e15 || d > 9e15)
                return Refuse(name, least, most), fallback;
            v = static_cast<std::int64_t>(d);
        } else {
            return Refuse(name, least, most), fallback;
        }
        if (v < least || v > most)
            return Refuse(name, least, most), fallback;
        return static_cast<std::int32_t>(v);
    }
    // A missing argument gets its own message; Int then sees the fault and returns 0 without
    // replacing it.
    std::int32_t RequiredInt(const char* name, std::int64_t least, std::int64_t most) {
        if (!Failed() && !Has(name))
            Fault = Bad(std::string("missing argument '") + name + "'");
        return Int(name, 0, least, most);
    }

    // Nothing comes back both for an absent argument and for one of the wrong type; Failed tells
    // the two apart.
    std::optional<std::string> String(const char* name) {
        auto it = Object.find(name);
        if (it == Object.end() || Failed())
            return std::nullopt;
        if (!it->is_string()) {
            Fault = Bad(std::string("argument '") + name + "' must be a string");
            return std::nullopt;
        }
        return it->get<std::string>();
    }
    std::string RequiredString(const char* name) {
        if (!Failed() && !Has(name))
            Fault = Bad(std::string("missing argument '") + name + "'");
        return String(name).value_or("");
    }
    // One of the listed words.
    std::string Choice(const char* name, std::initializer_list<const char*> words, bool required) {
        // An empty result means that the argument is absent or at fault. An empty string sent by
        // the client matches none of the words and is refused like another unknown one. The
        // comparison is case-sensitive.
        if (required && !Failed() && !Has(name)) {
            Fault = Bad(std::string("missing argument '") + name + "'");
            return {};
        }
        const auto value = String(name);
        if (!value)
            return {};
        for (const char* w : words)
            if (*value == w)
                return *value;
        std::string list;
        for (const char* w : words)
            list += (list.empty() ? "" : ", ") + std::string("\"") + w + "\"";
        Fault = Bad(std::string("argument '") + name + "' must be one of " + list);
        return {};
    }

    RecordArgs Record() {
        RecordArgs r;
        r.Compression = Int("compression", 0, 0, std::numeric_limits<std::int32_t>::max());
        // Takes a word or a number: "safer-k64" and 2 both give mode 2. A string that is not one
        // of the words is refused here, and a value of another type goes to Int, which checks the
        // range 0 to 3.
        if (auto it = Object.find("encryption"); it != Object.end() && !Failed()) {
            static const std::pair<const char*, int> Names[] = {
                {"none", 0}, {"des", 1}, {"safer-k64", 2}, {"safer-sk64", 3}};
            bool named = false;
            if (it->is_string())
                for (const auto& [word, mode] : Names)
                    if (*it == word)
                        r.Encryption = mode, named = true;
            if (!named && it->is_string())
                Fault = Bad("argument 'encryption' must be 0 to 3 or \"none\", \"des\", "
                            "\"safer-k64\", \"safer-sk64\"");
            else if (!named)
                r.Encryption = Int("encryption", 0, 0, 3);
        }
        if (auto it = Object.find("key"); it != Object.end() && !Failed()) {
            // The digits are looked at only if the value is a string. An even count up to 128
            // makes 1 to 64 key bytes.
            const bool hex = it->is_string() && [&] {
                const std::string& k = it->get_ref<const std::string&>();
                return !k.empty() && k.size() % 2 == 0 && k.size() <= 128 &&
                       std::all_of(k.begin(), k.end(),
                                   [](unsigned char c) { return std::isxdigit(c) != 0; });
            }();
            // The message says what a key must be, never what this one was.
            if (!hex)
                Fault = Bad("argument 'key' must be 2 to 128 hex digits, two for each key byte");
            else
                r.Key = it->get<std::string>();
        }
        // Checked after both arguments are read, as it concerns the pair. A key without encryption
        // is accepted.
        if (!Failed() && r.Encryption != 0 && !r.Key)
            Fault = Bad("encryption " + std::to_string(r.Encryption) + " needs a 'key'");
        return r;
    }

private:
    // Overwrites Fault, so Int calls it only after its own test that no fault is set yet.
    void Refuse(const char* name, std::int64_t least, std::int64_t most) {
        Fault = Bad(std::string("argument '") + name + "' must be an integer from " +
                    std::to_string(least) + " to " + std::to_string(most));
    }

    const json& Object;
    std::optional<Error> Fault;
};

void ReadLcd(Arguments& a, Request& r) {
    // The command decides which arguments follow, so nothing else is read when it is at fault.
    r.Cmd = a.Choice("cmd", {"clear", "text", "image", "window", "refresh", "mode"}, true);
    if (a.Failed())
        return;
    if (r.Cmd == "text") {
        r.Text = a.RequiredString("text");
        if (!a.Failed() && r.Text.empty())
            a.Fail("argument 'text' must not be empty");
        // For text and images x starts at 0 while y may be negative; a window or refresh takes
        // negative values for both.
        r.X = a.Int("x", 0, 0, 32767);
        r.Y = a.Int("y", 0, -32768, 32767);
        r.Font = a.String("font").value_or("");
    } else if (r.Cmd == "image") {
        const std::string png = a.RequiredString("png");
        if (!a.Failed()) {
            auto bytes = Base64Decode(png);
            if (!bytes || bytes->empty())
                a.Fail("argument 'png' must be a PNG file in base64");
            else
                r.Png = std::move(*bytes);
        }
        r.X = a.Int("x", 0, 0, 32767);
        r.Y = a.Int("y", 0, -32768, 32767);
    } else if (r.Cmd == "window" || r.Cmd == "refresh") {
        r.X = a.RequiredInt("x", -32768, 32767);
        r.Y = a.RequiredInt("y", -32768, 32767);
        // A refresh's width is rounded up to a multiple of 8 and must still fit.
        r.Width = a.RequiredInt("width", 0, r.Cmd == "refresh" ? 32760 : 32767);
        r.Height = a.RequiredInt("height", 0, 32767);
        if (r.Cmd == "refresh")
            r.Mode = a.RequiredInt("mode", 0, 255);
    } else if (r.Cmd == "mode") {
        r.Mode = a.RequiredInt("mode", 1, 3);
    }
}

} // namespace

// The whole text must match, port included: with port 8080 "LOCALHOST:8080" is accepted,
// "localhost" alone is not. Another name that leads to this machine is refused too.
bool HostAllowed(std::string_view host, std::uint16_t port) {
    const std::string h = Lower(host);
    const std::string p = ":" + std::to_string(port);
    return h == "127.0.0.1" + p || h == "localhost" + p || h == "[::1]" + p;
}

// Written in lower case and with the port, because OriginAllowed compares texts exactly.
std::vector<std::string> OwnOrigins(std::uint16_t port) {
    const std::string p = ":" + std::to_string(port);
    return {"http://127.0.0.1" + p, "http://localhost" + p, "http://[::1]" + p};
}

bool ValidOrigin(std::string_view origin) {
    std::string_view rest;
    if (origin.substr(0, 7) == "http://")
        rest = origin.substr(7);
    else if (origin.substr(0, 8) == "https://")
        rest = origin.substr(8);
    else
        return false;
    if (rest.empty() || rest.find_first_of("/?#@ \t") != std::string_view::npos)
        return false;
    const std::size_t colon = rest.rfind(':');
    const std::size_t bracket = rest.rfind(']');
    // A colon starts a port only if it comes after the closing bracket of an IPv6 address: in
    // "[::1]" the last colon belongs to the address, in "[::1]:8080" it does not.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const std::string_view port = rest.substr(colon + 1);
        // The order matters: with one to five digits made sure of, std::stoi cannot throw, and
        // 99999 is the largest number it can meet before the test against 65535.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; }) ||
            std::stoi(std::string(port)) > 65535)
            return false;
        rest = rest.substr(0, colon);
    }
    return !rest.empty();
}

// Blank items are dropped, so "a, ,b," gives "a" and "b". Order and duplicates are kept, and the
// items are not checked for being origins.
std::vector<std::string> SplitOrigins(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = Trim(list.substr(0, comma));
        if (!item.empty())
            out.emplace_back(item);
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

// An empty origin is refused even if the list should hold an empty entry.
bool OriginAllowed(std::string_view origin, const std::vector<std::string>& allowed) {
    return !origin.empty() && std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

const char* ErrorCodeName(ErrorCode code) {
    switch (code) {
    case ErrorCode::BadRequest:
        return "bad-request";
    case ErrorCode::Busy:
        return "busy";
    case ErrorCode::NotOpen:
        return "not-open";
    case ErrorCode::Pad:
        return "pad";
    case ErrorCode::Timeout:
        return "timeout";
    case ErrorCode::TooLarge:
        return "too-large";
    case ErrorCode::Internal:
        return "internal";
    }
    return "internal";
}

Parsed ParseRequest(std::string_view frame) {
    Parsed out;
    // Until the id has been read, a fault goes back with a null id.
    out.Id = nullptr;
    if (Nesting(frame, MaxNesting) > MaxNesting) {
        out.Fault = Bad("the request nests deeper than " + std::to_string(MaxNesting) + " levels");
        return out;
    }
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    const json message = json::parse(frame.begin(), frame.end(), nullptr, false);
    if (message.is_discarded()) {
        out.Fault = Bad("the frame is not JSON");
        return out;
    }
    if (!message.is_object()) {
        out.Fault = Bad("the frame is not a JSON object");
        return out;
    }
    const auto id = message.find("id");
    // Numbers and strings are taken as ids, since the id is copied into the reply unchanged; null,
    // booleans, arrays and objects are not.
    const bool usable =
        id != message.end() && (id->is_string() || id->is_number_integer() ||
                                (id->is_number_float() && std::isfinite(id->get<double>())));
    if (!usable) {
        out.Fault = Bad("the request has no usable 'id' (a number or a string)");
        return out;
    }
    // Stored before the operation is looked at, so that the faults from here on are answered under
    // the request's own id.
    out.Id = *id;
    const auto op = message.find("op");
    if (op == message.end() || !op->is_string()) {
        out.Fault = Bad("the request has no 'op' (a string)");
        return out;
    }
    static const std::pair<const char*, Op> Ops[] = {
        {"hello", Op::Hello}, {"open", Op::Open}, {"close", Op::Close}, {"clear", Op::Clear},
        {"get", Op::Get},     {"set", Op::Set},   {"lcd", Op::Lcd},     {"stats", Op::Stats}};
    const std::string& name = op->get_ref<const std::string&>();
    const auto found = std::find_if(std::begin(Ops), std::end(Ops),
                                    [&](const auto& o) { return name == o.first; });
    if (found == std::end(Ops)) {
        // Only a short, printable name is repeated in the message.
        const bool printable =
            name.size() <= 32 && std::all_of(name.begin(), name.end(),
                                             [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
        out.Fault = Bad(printable ? "unknown op '" + name + "'" : std::string("unknown op"));
        return out;
    }
    Request r;
    r.Id = *id;
    r.Operation = found->second;
    Arguments a(message);
    switch (r.Operation) {
    case Op::Hello:
        // Three cases with three messages: a missing number is reported as missing, a valid but
        // different one names the protocol spoken here, and for a value of the wrong type the
        // fault set by Int stands.
        if (!a.Has("protocol"))
            a.RequiredInt("protocol", ProtocolVersion, ProtocolVersion);
        else if (a.Int("protocol", 0, 0, std::numeric_limits<std::int32_t>::max()) !=
                     ProtocolVersion &&
                 !a.Failed())
            out.Fault = Bad("this bridge speaks protocol " + std::to_string(ProtocolVersion));
        break;
    case Op::Open:
        r.Simulate = a.Choice("simulate", {"serial", "hid", "tcp", "usb"}, false);
        break;
    case Op::Get:
        r.Format = a.Choice("format", {"hex", "strokes", "iso", "svg", "png", "bmp"}, true);
        r.Record = a.Record();
        // Int narrows the range and the second test leaves its two ends: 2010 passes the first and
        // is refused by the second. Without the argument the default of Request stays.
        if (a.Has("edition")) {
            r.Edition = a.Int("edition", 2007, 2007, 2014);
            if (!a.Failed() && r.Edition != 2007 && r.Edition != 2014)
                out.Fault = Bad("argument 'edition' must be 2007 or 2014");
        }
        // These are read and checked for each format, so a bad width fails a "hex" request too,
        // though its output does not use one.
        r.Width = a.Int("width", 0, 0, 16384);
        r.Height = a.Int("height", 0, 0, 16384);
        r.Justify = a.Int("justify", 0, 0, 10);
        r.Pen = a.Int("pen", 1, 1, 100);
        break;
    case Op::Set: {
        r.Hex = a.RequiredString("hex");
        r.Record = a.Record();
        break;
    }
    case Op::Lcd:
        ReadLcd(a, r);
        break;
    case Op::Close:
    case Op::Clear:
    case Op::Stats:
        break;
    }
    // A fault kept by the reader replaces one written directly to out.Fault above.
    if (a.Failed()) {
        out.Fault = a.TakeFault();
        return out;
    }
    // An empty message stands for no fault, so a fault must have a text; otherwise the request
    // would be passed on.
    if (out.Fault.Message.empty())
        out.Value = std::move(r);
    return out;
}

namespace {
// Writes one line without indentation. Invalid UTF-8, which a device name or error text might
// hold, is replaced by U+FFFD; the default handler would throw.
std::string Dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}
} // namespace

std::string ReplyOk(const json& id, json result) {
    // A result that is not an object, such as null, becomes an empty one, because the two members
    // below need an object to go into. They are written last and so win over members of the same
    // name.
    if (!result.is_object())
        result = json::object();
    result["id"] = id;
    result["ok"] = true;
    return Dump(result);
}

std::string ReplyError(const json& id, const Error& error) {
    json e = {{"code", ErrorCodeName(error.Code)}, {"message", error.Message}};
    // The reason is left out when empty, so clients must treat it as optional.
    if (!error.Reason.empty())
        e["reason"] = error.Reason;
    return Dump(json{{"id", id}, {"ok", false}, {"error", e}});
}

std::string PointsEventText(const std::vector<CaptureEventPoint>& points) {
    // Each point is an array of five numbers, the last one its stroke; StrokesJson in the pad
    // worker has four, as its points are already grouped by stroke.
    json list = json::array();
    for (const CaptureEventPoint& p : points)
        list.push_back({p.X, p.Y, p.Time, p.Pressure, p.Stroke});
    return Dump(json{{"event", "points"}, {"points", std::move(list)}});
}

std::string EventText(const CaptureEvent& event) {
    json j = {{"event", CaptureEventKindName(event.Kind)}};
    switch (event.Kind) {
    case CaptureEventKind::Opened:
        j["transport"] = event.Transport;
        j["device"] = event.Device;
        break;
    case CaptureEventKind::OpenFailed:
    case CaptureEventKind::Lost:
        // Has the shape of the error in ReplyError, so a client can read both alike. The code is
        // fixed and the kind is told by the reason.
        j["error"] = {{"code", "pad"},
                      {"message", event.Error.Text},
                      {"reason", PadErrorKindName(event.Error.Kind)}};
        break;
    case CaptureEventKind::Points:
        return PointsEventText(event.Points);
    case CaptureEventKind::StrokeEnded:
        j["stroke"] = event.Stroke;
        j["points"] = event.StrokePoints;
        break;
    // The remaining kinds are sent with their name alone.
    default:
        break;
    }
    return Dump(j);
}

std::string Base64Encode(const std::uint8_t* data, std::size_t size) {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes take (4 + 2) / 3 * 4 = 8.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for an input of 0 or 1 bytes.
    for (; i + 2 < size; i += 3) {
        const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += Alphabet[(v >> 6) & 63];
        out += Alphabet[v & 63];
    }
    // One byte left over gives two characters and "==", two give three and "=". For the single
    // byte 0x4D the 24-bit value is 0x4D0000, whose top two groups are 19 and 16, so the text is
    // "TQ==".
    if (i < size) {
        std::uint32_t v = data[i] << 16;
        if (i + 1 < size)
            v |= data[i + 1] << 8;
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += i + 1 < size ? Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
    // Built once, on the first call. Characters outside the alphabet map to -1, so blanks and line
    // breaks make the text invalid.
    static const std::array<std::int8_t, 256> Values = [] {
        std::array<std::int8_t, 256> v{};
        v.fill(-1);
        const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(a[i])] = static_cast<std::int8_t>(i);
        return v;
    }();
    // Padding is optional: "TQ" and "TQ==" decode alike.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // One character over a multiple of four carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : text) {
        const int v = Values[c];
        if (v < 0)
            return std::nullopt;
        // Bits already written out move up and fall off the top, and the cast below keeps the low
        // eight. For "TQ" the value is 19 * 64 + 16 = 1232 with 12 bits; shifted right by 4 it
        // gives 77, or 0x4D, and the 4 bits left are dropped.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> HexDecode(std::string_view text) {
    // Empty text is valid and gives an empty vector, which differs from the nothing returned for a
    // fault.
    if (text.size() % 2 != 0)
        return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // Either case of letter is read: "4d" and "4D" both give 4 << 4 | 13 = 77.
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

} // namespace Orvane::Bridge
