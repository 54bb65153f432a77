/*
 * Forwards the public file calls to the platform layer's functions, turning read results into the
 * public type and back by casting the fault's number, which relies on both enumerations keeping
 * the same values.
 */
#include "scrivel/Files.h"

#include "facade/FileFaults.h"
#include "platform/AtomicFile.h"
#include "platform/BoundedRead.h"

namespace Orvane::Files {

ReadResult ReadFile(const std::string& path, std::size_t limit, std::string& bytes) {
    return PublicReadResult(ReadRegularFile(path, limit, bytes));
}

ReadResult ReadFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes) {
    return PublicReadResult(ReadRegularFile(path, limit, bytes));
}

ReadResult ReadDescriptor(int fd, std::size_t limit, std::string& bytes) {
    return PublicReadResult(ReadAll(fd, limit, bytes));
}

std::string FaultText(const ReadResult& result, std::size_t limit) {
    return ReadFaultText(InternalReadResult(result), limit);
}

std::string SizeText(std::size_t bytes) {
    // Without the qualifier the name would resolve to this very function and recurse without end;
    // ReplaceFile below needs it too.
    return Orvane::SizeText(bytes);
}

bool ReplaceFile(const std::string& path, const void* data, std::size_t size) {
    return Orvane::ReplaceFile(path, data, size);
}

} // namespace Orvane::Files
