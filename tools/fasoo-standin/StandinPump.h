// A library that runs a message loop inside a call, as a COM call into a
// single-threaded apartment, a dialog or a wait that dispatches does: the
// caller's window procedures then run in the middle of the call.
#pragma once

namespace standin {

// Longest pump before the call goes on by itself, so that a test that never
// ends it fails instead of hanging.
inline constexpr unsigned long kPumpLimitMs = 60000;

// DVK_STANDIN_PUMP=<name>: sets the event "<name>-entered", then dispatches
// the calling thread's messages until the event "<name>-leave" is set (both
// auto-reset, made by whichever side comes first). Without the variable:
// dispatches what is waiting and returns. A WM_QUIT is posted again and ends
// the pump.
void PumpMessages();

}  // namespace standin
