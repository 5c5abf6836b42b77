// The stand-in's own frame-based exception handling, the way a library built
// with MSVC has it: a handler registered for one frame that may take a fault
// raised below it, and that is called again when the frame is unwound (where
// MSVC runs __finally blocks and destructors). The faults built on it let a
// test see whether the caller's containment leaves such handlers their due.
#pragma once

namespace standin {

// The value ReadThroughOwnHandler gives when its handler did its work.
inline constexpr int kHandledValue = 0x5EC0;

// Reads through an address that is never mapped; the frame's own handler
// takes the access violation, points the read at kHandledValue and resumes
// it. What the read gave.
[[nodiscard]] int ReadThroughOwnHandler();

// Runs fn(ctx) in a frame whose handler appends line to the call log when the
// frame is unwound, and takes nothing.
void CallWithUnwindLog(void (*fn)(void*), void* ctx, const char* line);

}  // namespace standin
