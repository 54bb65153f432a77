// The browser bridge's message parser: any text frame gives a request or
// exactly one error reply, which is one JSON object carrying the frame's id
// when it had a usable one (null otherwise); a request's id is a number or a
// string; the key given in a frame never appears in an error about it.
#include "BridgeProtocol.h"
#include "FuzzSupport.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane::Bridge;
    using nlohmann::json;
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const Parsed parsed = ParseRequest(frame);
    if (parsed.Value) {
        const Request& r = *parsed.Value;
        FUZZ_CHECK(r.Id.is_string() || r.Id.is_number());
        FUZZ_CHECK(r.Width >= 0 && r.Height >= 0 && r.Pen >= 1);
        FUZZ_CHECK(r.Record.Encryption == 0 || r.Record.Key.has_value());
        FUZZ_CHECK(r.Edition == 2007 || r.Edition == 2014);
        const std::string reply = ReplyOk(r.Id, {{"data", "x"}});
        const json back = json::parse(reply, nullptr, false);
        FUZZ_CHECK(back.is_object() && back["ok"] == true && back["id"] == r.Id);
        return 0;
    }
    FUZZ_CHECK(parsed.Fault.Code == ErrorCode::BadRequest);
    FUZZ_CHECK(!parsed.Fault.Message.empty());
    const std::string reply = ReplyError(parsed.Id, parsed.Fault);
    const json back = json::parse(reply, nullptr, false);
    FUZZ_CHECK(back.is_object());
    FUZZ_CHECK(back["ok"] == false);
    FUZZ_CHECK(back["error"]["code"] == "bad-request");
    FUZZ_CHECK(parsed.Id.is_null() || parsed.Id.is_string() || parsed.Id.is_number());
    // A frame's key is not repeated back in the error about it.
    const json message = json::parse(frame, nullptr, false);
    if (message.is_object() && message.contains("key") && message["key"].is_string()) {
        const std::string key = message["key"];
        if (key.size() >= 4)
            FUZZ_CHECK(parsed.Fault.Message.find(key) == std::string::npos);
    }
    return 0;
}
