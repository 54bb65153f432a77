#pragma once

// SCRIVEL_EXPORT marks what the shared libraries show to their users: every
// public class and free function of include/scrivel/ carries it. The
// libraries are built with hidden visibility, so anything without the mark
// (every class of src/) stays inside the library that defines it, and a host
// cannot come to depend on it. In a static library the mark changes nothing.
#if defined(__GNUC__) || defined(__clang__)
#define SCRIVEL_EXPORT __attribute__((visibility("default")))
#else
#define SCRIVEL_EXPORT
#endif
