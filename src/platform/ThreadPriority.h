#pragma once

namespace platform {

// Lets the calling thread run ahead of ordinary work: a real-time priority where the
// user may have one (RLIMIT_RTPRIO, as audio users have), otherwise a lower nice
// value where allowed. Without either right nothing changes. Meant for threads that
// sleep nearly all the time and must wake at once, such as the barrier watcher.
// Returns whether anything was raised.
bool RaiseThreadPriority();

} // namespace platform
