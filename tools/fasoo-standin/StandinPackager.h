// The work behind the stand-in's entry points: the packager handles and
// their overwrite flags, the type, header and extract of the stand-in's own
// documents, and the faults a document asks for. The entry points
// (FasooPackagerADK_DLL.cpp) only log the call and answer what comes back.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

namespace standin {

// DoExtract_r's results.
constexpr int kExtractOk = 0;
constexpr int kNoPackagerFolder = 1001;
constexpr int kWrongKey = 1002;
constexpr int kBadSource = 1003;
constexpr int kTargetExists = 1004;
constexpr int kTargetFailed = 1005;
constexpr int kBadHandle = 1006;
constexpr int kInternalFailure = 1007;

// GetFileType_r's results besides a document's own type.
constexpr int kTypeNotDocument = 0;
constexpr int kTypeUnreadable = -2;

// Handles look arbitrary so a caller that passes something other than what
// WorkPackager_new gave is caught by kBadHandle.
constexpr int kFirstHandle = 0x0F5D0001;

// Process-wide state. The lock is never held while a fault is raised, or a
// contained fault would leave it held for every later call.
struct TState {
    std::mutex lock;
    std::map<int, bool> overwrite;  // handle -> overwrite flag
    int nextHandle = kFirstHandle;
    long newCalls = 0;
    std::string header;    // GetFileHeader_r's result, kept until its next call
    std::wstring headerW;  // the same for GetFileHeaderW_r
};

TState& State();

// A real processor fault, as a crashing library raises one.
void RaiseAccessViolation();

// The document's type code, or kTypeNotDocument, kTypeUnreadable.
template <class Char>
int FileType(const Char* path);
// The header of the document at path, or false where the entry point returns
// null.
template <class Char>
bool FileHeader(int handle, const Char* path, std::string& header);
int Extract(int handle, const char* fsDir, const char* cpid, const char* src, const char* dst);

// DVK_STANDIN_ZERO_NEW=<n>: the first n calls in the process fail, so a test
// can see the owner program retry.
long ZeroNewCalls();
std::wstring AnsiToWide(const std::string& text);

#ifdef DVK_STANDIN_LATE_HELPER
// The helper loaded by bare name when first needed, as a library does with a
// DLL it does not import: the system's search for the process decides where
// it comes from. Stays loaded.
int LateHelperAnswer();
#endif

}  // namespace standin
