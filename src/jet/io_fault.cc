#include "jet/io_fault.h"

#include <atomic>

namespace jet {
namespace {
std::atomic<long> g_countdown{0};
std::atomic<long> g_counted{0};
std::atomic<int> g_error{EIO};
}  // namespace

void InjectIoFault(long n, int error) {
  g_countdown = n;
  g_error = error;
  g_counted = 0;
}

bool IoFaultNow() {
  ++g_counted;
  if (g_countdown.load() <= 0) return false;
  if (--g_countdown == 0) {
    errno = g_error;
    return true;
  }
  return false;
}

long IoOperationsCounted() { return g_counted; }

}  // namespace jet
