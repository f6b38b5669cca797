// Preloaded into the console: the Nth write of a whole packet (9 bytes from 0x55 0xFF 0x00) to a terminal
// fails with EIO, N from VELLACORDE_FAIL_PACKET_WRITE, as a tower pulled out between the two halves of a pair
// would. Every other write goes through untouched.

#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

WriteFunction RealWrite() {
  static const auto real = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
  return real;
}

long FailingPacket() {
  static const long n = [] {
    const char* text = std::getenv("VELLACORDE_FAIL_PACKET_WRITE");
    return text ? std::strtol(text, nullptr, 10) : 0L;
  }();
  return n;
}

bool IsPacket(int fd, const void* buffer, size_t count) {
  constexpr unsigned char header[] = {0x55, 0xFF, 0x00};
  return count == 9 && std::memcmp(buffer, header, sizeof header) == 0 && ::isatty(fd) == 1;
}

std::atomic<long> packets{0};

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  if (FailingPacket() > 0 && IsPacket(fd, buffer, count) && ++packets == FailingPacket()) {
    errno = EIO;
    return -1;
  }
  return RealWrite()(fd, buffer, count);
}
