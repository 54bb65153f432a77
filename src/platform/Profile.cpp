#include "platform/Profile.h"

#include "platform/Utf8Cut.h"

#include "platform/BoundedRead.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace Orvane {

namespace {

// Lines longer than this are cut; no sensible configuration line comes close,
// and it bounds what a damaged file can make us allocate.
constexpr std::size_t MaxLine = 4096;

// Reading stops here: a configuration file is a few kilobytes, and each
// look-up reads it from the top, so this bounds the time a damaged or
// misplaced file can cost.
constexpr long MaxFile = 1 << 20;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Opens a configuration file for reading. Only a regular file is read: the
// path comes from the environment, and a FIFO without a writer would block
// the open, a device such as /dev/zero would never end.
std::FILE* OpenProfile(const std::string& path) {
    ReadResult result;
    const int fd = OpenRegularFile(path, result);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr)
        ::close(fd);
    return file;
}

// Reads one line into line (cut at MaxLine); false at the end of the file
// or of what is read of it.
bool ReadLine(std::FILE* file, long& budget, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while (budget > 0 && (c = std::fgetc(file)) != EOF) {
        --budget;
        any = true;
        if (c == '\n')
            break;
        if (line.size() < MaxLine)
            line.push_back(static_cast<char>(c));
    }
    return any;
}

// Calls `line` with the name and value of each key=value line of the first
// section of that name (nullptr: of every section, with the section's name)
// until it returns false; false when the file cannot be read.
template <typename F>
bool ScanProfile(const char* section, const char* fileName, F&& line) {
    const std::string path = ProfileFilePath(fileName);
    if (path.empty())
        return false;
    std::FILE* file = OpenProfile(path);
    if (file == nullptr)
        return false;
    const std::string_view wantedSection = section ? Trim(section) : std::string_view();
    enum { BeforeSection, InSection, AfterSection } where = BeforeSection;
    std::string text;
    std::string current;
    long budget = MaxFile;
    while (where != AfterSection && ReadLine(file, budget, text)) {
        std::string_view t = Trim(text);
        if (t.empty() || t.front() == ';')
            continue;
        if (t.front() == '[') {
            const std::size_t close = t.find(']');
            const std::string_view name = Trim(
                t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            current = std::string(name);
            if (section == nullptr) {
                where = InSection;
                if (!line(std::string_view(current), std::string_view(), std::string_view()))
                    break;
            } else if (where == InSection)
                where = AfterSection;
            else if (SameName(name, wantedSection))
                where = InSection;
            continue;
        }
        if (where != InSection)
            continue;
        const std::size_t equals = t.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (!line(std::string_view(current), Trim(t.substr(0, equals)), Trim(t.substr(equals + 1))))
            break;
    }
    std::fclose(file);
    return true;
}

// The value of the key in the first section of that name, if present.
std::optional<std::string> FindValue(const char* section, const char* key, const char* fileName) {
    if (section == nullptr || key == nullptr)
        return std::nullopt;
    const std::string_view wantedKey = Trim(key);
    std::optional<std::string> found;
    ScanProfile(section, fileName,
                [&](std::string_view, std::string_view name, std::string_view value) {
                    if (!SameName(name, wantedKey))
                        return true;
                    found = std::string(value);
                    return false;
                });
    return found;
}

std::int32_t ParseProfileInt(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    constexpr std::int64_t limit =
        static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit)
            value = limit;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value > limit - 1 ? limit - 1 : value);
}

} // namespace

std::string ProfileFilePath(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0')
        return {};
    if (std::strchr(fileName, '/') != nullptr)
        return fileName;
    if (const char* configured = std::getenv("SCRIVEL_INI"); configured && *configured)
        return configured;
    return std::string("/etc/scrivel/") + fileName;
}

std::optional<std::string> ProfileValue(const char* section, const char* key,
                                        const char* fileName) {
    return FindValue(section, key, fileName);
}

std::vector<std::string> ProfileKeys(const char* section, const char* fileName) {
    std::vector<std::string> keys;
    if (section == nullptr)
        return keys;
    ScanProfile(section, fileName, [&](std::string_view, std::string_view name, std::string_view) {
        keys.emplace_back(name);
        return true;
    });
    return keys;
}

bool ProfileHasSection(const char* section, const char* fileName) {
    if (section == nullptr)
        return false;
    bool found = false;
    const std::string_view wanted = Trim(section);
    ScanProfile(nullptr, fileName,
                [&](std::string_view name, std::string_view key, std::string_view) {
                    if (key.empty() && SameName(name, wanted))
                        found = true;
                    return !found;
                });
    return found;
}

std::string ProfileFileProblem(const char* fileName) {
    const std::string path = ProfileFilePath(fileName);
    if (path.empty())
        return "no file name";
    ReadResult result;
    const int fd = OpenRegularFile(path, result);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    return ReadFaultText(result, 0);
}

std::int32_t SigGetPrivateProfileInt(const char* section, const char* key,
                                     std::int32_t defaultValue, const char* fileName) {
    const auto value = FindValue(section, key, fileName);
    return value ? ParseProfileInt(*value) : defaultValue;
}

std::int32_t SigGetPrivateProfileString(const char* section, const char* key,
                                        const char* defaultText, char* dest, std::int32_t size,
                                        const char* fileName) {
    if (dest == nullptr || size <= 0)
        return 0;
    const auto value = FindValue(section, key, fileName);
    const std::string_view text =
        value ? std::string_view(*value) : std::string_view(defaultText ? defaultText : "");
    const std::size_t length = Utf8Cut(text, static_cast<std::size_t>(size) - 1);
    std::memcpy(dest, text.data(), length);
    dest[length] = '\0';
    return static_cast<std::int32_t>(length);
}

} // namespace Orvane
