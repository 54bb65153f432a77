#pragma once

#include "platform/BoundedRead.h"
#include "scrivel/Files.h"

namespace Orvane {

// The library's read faults as the public API spells them, and back. The two
// enumerations list the same faults in the same order.
#define SCRIVEL_SAME_FAULT(Name)                                                                   \
    static_assert(static_cast<int>(Files::ReadFault::Name) == static_cast<int>(ReadFault::Name))
SCRIVEL_SAME_FAULT(None);
SCRIVEL_SAME_FAULT(Open);
SCRIVEL_SAME_FAULT(NotRegular);
SCRIVEL_SAME_FAULT(Read);
SCRIVEL_SAME_FAULT(TooLarge);
SCRIVEL_SAME_FAULT(Refused);
#undef SCRIVEL_SAME_FAULT

inline Files::ReadResult PublicReadResult(const ReadResult& result) {
    return {static_cast<Files::ReadFault>(result.Fault), result.Errno};
}

inline ReadResult InternalReadResult(const Files::ReadResult& result) {
    return {static_cast<ReadFault>(result.Fault), result.Errno};
}

} // namespace Orvane
