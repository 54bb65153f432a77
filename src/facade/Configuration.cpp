#include "scrivel/Configuration.h"

#include "platform/Profile.h"

#include <vector>

namespace Orvane {

std::string ConfigurationValue(const std::string& section, const std::string& key,
                               const std::string& fallback) {
    // A value longer than a line of the file could be is not a setting.
    std::vector<char> value(4096);
    const std::int32_t length =
        SigGetPrivateProfileString(section.c_str(), key.c_str(), fallback.c_str(), value.data(),
                                   static_cast<std::int32_t>(value.size()), ConfigurationFileName);
    return std::string(value.data(), static_cast<std::size_t>(length));
}

std::string ConfigurationPath() {
    return ProfileFilePath(ConfigurationFileName);
}

} // namespace Orvane
