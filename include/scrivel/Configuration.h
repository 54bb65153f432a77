#pragma once

#include "scrivel/Export.h"

#include <string>

namespace Orvane {

// Values of "Scrivel.ini" for hosts that keep settings of their own in it
// (as the bridge keeps section "Bridge"): the file named by the environment
// variable SCRIVEL_INI when set, else /etc/scrivel/Scrivel.ini. Section and
// key names match without regard to case, blanks around a value are
// trimmed, and a missing file, section or key gives `fallback`. The file is
// read at every call; any thread.
SCRIVEL_EXPORT std::string ConfigurationValue(const std::string& section, const std::string& key,
                                              const std::string& fallback = {});

// The path those values are read from.
SCRIVEL_EXPORT std::string ConfigurationPath();

} // namespace Orvane
