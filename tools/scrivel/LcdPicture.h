#pragma once

#include "Cli.h"

namespace Orvane::Cli {

// 'scrivel lcd text' and 'scrivel lcd image': a text or a picture file sent
// to the pad's LCD as one graphic command. They render through the Qt
// widget; a tool built without Qt reports that it cannot.
int RunLcdPicture(const Args& args);

} // namespace Orvane::Cli
