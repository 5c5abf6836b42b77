// The stand-in's faults inside a library call, as every caller of the library
// sees them: one table that the procedure's, the resident's and the one-shot
// run's tests go through, so each shows the same faults the same way.
#pragma once

#include <windows.h>


// A fault the library leaves to its caller: a processor fault inside one
// export, which the caller contains as an exception of its class.
struct TLibraryFault {
    const char* name;          // the case's name
    const wchar_t* fault;      // fsdpack's --fault
    const wchar_t* entry;      // the export that faults
    const wchar_t* className;  // the exception the call site throws
    const wchar_t* message;    // the start of its message
    DWORD code;                // the exception code
    // The library's own unwind handler appends "unwound|DoExtract_r" to its
    // call log when the caller unwinds the faulting frame.
    bool unwinds = false;
};

inline const TLibraryFault LibraryFaults[] = {
    {"AccessViolationInTypeQuery", L"av-type", L"GetFileType_r", L"EAccessViolation",
     L"Access violation in GetFileType_r (exception code 0xC0000005", EXCEPTION_ACCESS_VIOLATION},
    {"AccessViolationInHeaderQuery", L"av-header", L"GetFileHeader_r", L"EAccessViolation",
     L"Access violation in GetFileHeader_r (exception code 0xC0000005", EXCEPTION_ACCESS_VIOLATION},
    {"AccessViolationInExtract", L"av-extract", L"DoExtract_r", L"EAccessViolation",
     L"Access violation in DoExtract_r (exception code 0xC0000005", EXCEPTION_ACCESS_VIOLATION},
    {"DivideByZeroInExtract", L"div-extract", L"DoExtract_r", L"EDivByZero",
     L"Integer divide by zero in DoExtract_r (exception code 0xC0000094", EXCEPTION_INT_DIVIDE_BY_ZERO},
    {"AccessViolationUnwindingTheLibrary", L"av-unwind", L"DoExtract_r", L"EAccessViolation",
     L"Access violation in DoExtract_r (exception code 0xC0000005", EXCEPTION_ACCESS_VIOLATION, true},
};

// Faults the library, or a system routine it calls, handles itself: every
// entry point then does its normal work, and the caller must see nothing.
struct THandledFault {
    const char* name;
    const wchar_t* fault;
};
inline const THandledFault HandledFaults[] = {
    {"FaultTakenByTheLibrarysOwnHandler", L"handled-av"},
    {"FaultHandledInsideASystemRoutine", L"handled-probe"},
};
