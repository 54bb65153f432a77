#pragma once

// The browser bridge's wire contract without the network: who may connect
// (Host and Origin), the requests a text frame carries and the replies and
// events that go back. Pure functions of their arguments; the server and
// the pad worker build on them, and the fuzz target drives them alone.

#include "scrivel/CaptureEvents.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane::Bridge {

constexpr int ProtocolVersion = 1;
constexpr std::uint16_t DefaultPort = 47290;
// The largest message a connection takes; a larger one closes it with 1009.
constexpr std::size_t MaxMessageBytes = std::size_t{4} << 20;
// Connections that may be open at once; the next upgrade gets HTTP 503.
constexpr int MaxConnections = 8;
// Arrays and objects nest at most this deep in a request; no request of the
// protocol nests deeper than 3, and a deeper frame would only cost memory.
constexpr int MaxNesting = 32;

// --- Who may connect ---

// Whether a Host header names the bridge: 127.0.0.1:PORT, localhost:PORT
// or [::1]:PORT (the name without regard to case).
bool HostAllowed(std::string_view host, std::uint16_t port);
// The origins the bridge's own pages have: http://127.0.0.1:PORT,
// http://localhost:PORT and http://[::1]:PORT.
std::vector<std::string> OwnOrigins(std::uint16_t port);
// An origin as a browser sends it: http or https, "://", a host and an
// optional port, nothing after. The bridge refuses to start with another
// (a trailing slash or a path would never match what a browser sends).
bool ValidOrigin(std::string_view origin);
// A comma-separated list (AllowedOrigins=) as origins, blanks trimmed and
// empty items left out.
std::vector<std::string> SplitOrigins(std::string_view list);
// Exact comparison, as the protocol has it: scheme, host and port.
bool OriginAllowed(std::string_view origin, const std::vector<std::string>& allowed);

// --- Requests ---

enum class ErrorCode { BadRequest, Busy, NotOpen, Pad, Timeout, TooLarge, Internal };
const char* ErrorCodeName(ErrorCode code);

struct Error {
    ErrorCode Code = ErrorCode::Internal;
    std::string Message;
    // For ErrorCode::Pad: the pad error kind's name ("not-found"), when known.
    std::string Reason;
};

enum class Op { Hello, Open, Close, Clear, Get, Set, Lcd, Stats };

// The record options of get and set. The key (hex text) is a secret: it is
// never logged nor echoed, and no error message repeats it.
struct RecordArgs {
    std::int32_t Compression = 0;
    std::int32_t Encryption = 0;
    std::optional<std::string> Key;
};

struct Request {
    // The client's id: a number or a string (null when it had none usable).
    nlohmann::json Id;
    Op Operation = Op::Hello;

    // open
    std::string Simulate; // "", "serial", "hid", "tcp" or "usb"
    // get
    std::string Format; // hex, strokes, iso, svg, png, bmp
    std::int32_t Edition = 2007;
    std::int32_t Width = 0, Height = 0, Justify = 0, Pen = 1;
    // get and set
    RecordArgs Record;
    // set
    std::string Hex;
    // lcd
    std::string Cmd; // clear, text, image, window, refresh, mode
    std::string Text, Font;
    std::vector<std::uint8_t> Png;
    std::int32_t X = 0, Y = 0, Mode = 0;
};

// One text frame: the request it carries, or the error reply it gets
// (Id then holds what its answer carries: the request's id, or null).
struct Parsed {
    std::optional<Request> Value;
    nlohmann::json Id;
    Error Fault;
};
Parsed ParseRequest(std::string_view frame);

// --- Replies and events, one JSON object each ---

std::string ReplyOk(const nlohmann::json& id, nlohmann::json result = nlohmann::json::object());
std::string ReplyError(const nlohmann::json& id, const Error& error);
std::string EventText(const CaptureEvent& event);
// A points event of several points together.
std::string PointsEventText(const std::vector<CaptureEventPoint>& points);

// --- Helpers the pad worker shares ---

std::string Base64Encode(const std::uint8_t* data, std::size_t size);
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);
// Hex text (either case) as bytes; nullopt for an odd length or another character.
std::optional<std::vector<std::uint8_t>> HexDecode(std::string_view text);

} // namespace Orvane::Bridge
