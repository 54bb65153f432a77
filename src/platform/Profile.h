#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Orvane {

// Access to "Scrivel.ini" style initialisation files: named sections of
// key=value lines. Section and key names match without regard to case and the
// first match wins (a repeated section is not consulted); lines whose first
// non-blank character is ';' are comments; blanks around names and values are
// trimmed. A missing file, section or key gives the default.
//
// A file name without a directory is the configuration file: the one named by
// the environment variable SCRIVEL_INI when set, else /etc/scrivel/<name>. A
// name with a directory is used as it stands.

// The integer value: an optional sign and decimal digits, reading stops at the
// first other character, no digits gives 0, values beyond 32 bits saturate.
std::int32_t SigGetPrivateProfileInt(const char* section, const char* key,
                                     std::int32_t defaultValue, const char* fileName);

// Copies the value (or the default text) into dest, cut to size - 1 bytes by
// Utf8Cut and NUL-terminated; returns the bytes copied.
// Nothing is written when size is not positive.
std::int32_t SigGetPrivateProfileString(const char* section, const char* key,
                                        const char* defaultText, char* dest, std::int32_t size,
                                        const char* fileName);

// The name the library's configuration is read under.
inline constexpr const char* ConfigurationFileName = "Scrivel.ini";

// The path a file name resolves to under the rules above.
std::string ProfileFilePath(const char* fileName);

// The value of the key as the file holds it (trimmed), or nothing when the
// file, the section or the key is missing.
std::optional<std::string> ProfileValue(const char* section, const char* key, const char* fileName);
// The keys of the first section of that name, as written, in file order;
// empty when the file or the section is missing.
std::vector<std::string> ProfileKeys(const char* section, const char* fileName);
// Whether the file has a section of that name.
bool ProfileHasSection(const char* section, const char* fileName);
// Why the file cannot be read ("No such file or directory", "not a regular
// file"), or "" when it can.
std::string ProfileFileProblem(const char* fileName);

} // namespace Orvane
