// How many handles a Dvardek process holds: what an owner watches to see
// that a long resident run leaks nothing.
#include "tools/owner/client/OwnerHandles.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "support/Norva.Export.h"

namespace owner {
namespace {

// NtQuerySystemInformation class 16: every handle of the system.
struct TSystemHandleEntry {
    ULONG OwnerPid;
    BYTE ObjectType;
    BYTE HandleFlags;
    USHORT HandleValue;
    PVOID ObjectPointer;
    ULONG AccessMask;
};
struct TSystemHandleTable {
    ULONG Count;
    TSystemHandleEntry Handles[1];
};
using TNtQuerySystemInformation = LONG(NTAPI*)(ULONG infoClass, PVOID buffer, ULONG length, PULONG returned);
constexpr ULONG SystemHandleInformation = 16;
constexpr LONG StatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

std::optional<DWORD> HandlesInSystemTable(DWORD pid) {
    const auto query =
        ResolveExport<TNtQuerySystemInformation>(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
    if (!query) return std::nullopt;
    std::vector<std::byte> buffer(1 << 16);
    for (int tries = 0; tries < 16; ++tries) {
        ULONG returned = 0;
        const LONG status = query(SystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &returned);
        if (status == StatusInfoLengthMismatch) {
            buffer.resize(std::max<size_t>(buffer.size() * 2, returned + 4096));
            continue;
        }
        if (status < 0) return std::nullopt;
        const auto* table = reinterpret_cast<const TSystemHandleTable*>(buffer.data());
        DWORD count = 0;
        for (ULONG i = 0; i < table->Count; ++i)
            if (table->Handles[i].OwnerPid == pid) ++count;
        return count;
    }
    return std::nullopt;
}

}  // namespace

std::optional<DWORD> ProcessHandleCount(HANDLE process) {
    DWORD count = 0;
    if (!::GetProcessHandleCount(process, &count)) return std::nullopt;
    // A live process always holds handles: 0 is Wine 8's answer for another
    // process, whose handles its system handle table does list.
    if (count == 0) return HandlesInSystemTable(::GetProcessId(process));
    return count;
}

}  // namespace owner
