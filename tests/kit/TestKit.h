// The test kit, whole: what tests and benchmarks share, one header per job.
// A test takes this header, or only the ones it needs.
#pragma once

#include <gtest/gtest.h>

#include "tests/kit/ChildProcess.h"    // child programs, fsdpack run as a program
#include "tests/kit/DebugCapture.h"    // a program run as a debuggee, its debugger output
#include "tests/kit/Documents.h"       // protected documents, made in the test's process
#include "tests/kit/EchoWindow.h"      // a request window of the test's process that echoes
#include "tests/kit/Environment.h"     // environment variables for children, Wine or not
#include "tests/kit/Files.h"           // the bin folder, whole files, folder snapshots
#include "tests/kit/LibraryFaults.h"   // the stand-in's faults as every caller sees them
#include "tests/kit/Links.h"           // symbolic links and junctions
#include "tests/kit/Resident.h"        // a resident Dvardek driven as an owner drives it
#include "tests/kit/SecurityRecorder.h"  // the private folders' security calls, recorded
#include "tests/kit/SelfTestButton.h"  // the self-test button pressed, its message box read
#include "tests/kit/SharedResident.h"  // one resident that the cases of a program share
#include "tests/kit/Stage.h"           // a private folder holding Dvardek.exe and a library
#include "tests/kit/Standin.h"         // the stand-in library loaded by hand, its call log
#include "tests/kit/TempFolder.h"      // a fresh temporary folder
#include "tests/kit/Text.h"            // ANSI, UTF-8 and UTF-16 forms
#include "tests/kit/TraceLines.h"      // the trace lines tests expect
#include "tests/kit/TraceLog.h"        // the trace log read back

// Beside them, taken one by one: for the programs that link the decryption
// procedure (dvk_test_fakes), FakePackager.h (the library's calls faked),
// DecryptCallers.h (the cases each caller reports) and StagedRuns.h (runs on
// staged names); for the trace log's own tests, TraceClock.h (a fixed clock).

// The product's own file, handle, path and process routines, which tests use
// beside the kit.
#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Path.h"
#include "support/Norva.Win32.h"
