#pragma once

#include "scrivel/SignatureOutput.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane::Cli {

// The JSON form of a signature that the tool reads and prints:
//
//   {"strokes": [[[x, y, time, pressure], ...], ...],
//    "timeStamp": "...", "annotate": "...",
//    "DisplayTimeStampPos": [x, y], "DisplayTimeStampSize": 0, "DisplayTimeStamp": false,
//    "ImageTimeStampPos": ..., the same four for Annotate}
//
// The settings carry the signature's field names. Every key is optional on
// input; a point may leave out pressure, or time and pressure (they are 0).

// Sets the strokes, texts and settings present in `in`; the strokes given
// replace those of `content`. False, with a one-line reason, when the shape
// or a value does not fit; `content` may then be partly set.
bool SignatureFromJson(const nlohmann::json& in, SigContent& content, std::string& error);

// Every key above, from the content.
nlohmann::ordered_json SignatureToJson(const SigContent& content);

// The printed layout: one key per line and one stroke per line.
std::string FormatSignatureJson(const nlohmann::ordered_json& j);

// The signature string: each record byte as two upper-case hex digits.
std::string ToHex(const std::vector<std::uint8_t>& record);

// Reads hex digits (either case) into `record`, ignoring whitespace around
// them. False with a one-line reason for an odd count or a non-hex character.
bool FromHex(std::string_view text, std::vector<std::uint8_t>& record, std::string& error);

} // namespace Orvane::Cli
