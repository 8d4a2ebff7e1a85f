// Test hook for fault injection: every write and sync the pager and the
// journal make asks here first, so a test can fail the n-th one.
#pragma once

#include <cerrno>

namespace jet {

// Fails the n-th write-or-sync from now (1 = the next one) with `error`; 0 disarms.
void InjectIoFault(long n, int error = EIO);
// Counts one write or sync; true (with errno set) when this one must fail.
bool IoFaultNow();
// How many writes and syncs were counted since the last InjectIoFault.
long IoOperationsCounted();

}  // namespace jet
