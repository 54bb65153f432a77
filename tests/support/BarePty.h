#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace Orvane::TestSupport {

// A pseudo-terminal with nothing behind it: its slave is a serial device
// that exists and answers nothing, for tests of how an open goes.
class BarePty {
public:
    BarePty() {
        Fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (Fd >= 0 && ::grantpt(Fd) == 0 && ::unlockpt(Fd) == 0 &&
            ::ptsname_r(Fd, name, sizeof name) == 0)
            Slave = name;
    }
    ~BarePty() {
        if (Fd >= 0)
            ::close(Fd);
    }
    BarePty(const BarePty&) = delete;
    BarePty& operator=(const BarePty&) = delete;

    int Fd = -1;
    std::string Slave;
};

} // namespace Orvane::TestSupport
