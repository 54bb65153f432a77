#pragma once

// The web files the bridge serves (the demo page and the client module),
// built into the program from tools/scrivel/web/ so that it needs no path
// to find them; the same files are installed in share/scrivel/web/.

#include <string_view>

namespace Orvane::Bridge {

struct WebFile {
    std::string_view Path; // "/", "/scrivel.js"
    std::string_view Type; // the Content-Type it is served with
    std::string_view Body;
};

// The file served at `path`, null for none.
const WebFile* FindWebFile(std::string_view path);

} // namespace Orvane::Bridge
