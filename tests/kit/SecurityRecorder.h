// The private-folder unit's security calls (support/Norva.SecureFolder.h)
// recorded on their way to the real ones, so a test sees the access list a
// folder is made with and the rights a moved file is given, where Wine keeps
// no access lists on files. One recorder at a time; the real calls are back
// when it goes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/Norva.SecureFolder.h"

// A folder the native create was asked to make with a security descriptor.
struct TFolderMade {
    std::wstring name;  // the native path, as asked
    ULONG disposition = 0, options = 0, share = 0;
    ACCESS_MASK access = 0;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    bool bDacl = false;
    std::vector<ACCESS_ALLOWED_ACE> aces;      // each entry's head and mask
    std::vector<std::vector<std::byte>> sids;  // each entry's identity
};

// One SetNamedSecurityInfo call.
struct TRightsSet {
    std::wstring file;
    SE_OBJECT_TYPE type = SE_UNKNOWN_OBJECT_TYPE;
    SECURITY_INFORMATION info = 0;
    bool bOwner = false, bGroup = false, bSacl = false, bDacl = false;
    DWORD aceCount = ~0u;
};

class TSecurityRecorder {
public:
    TSecurityRecorder() : saved(SecureFolderCalls()) {
        current = this;
        SecureFolderCalls().CreateFile = &Create;
        SecureFolderCalls().SetNamedSecurityInfo = &SetRights;
    }
    ~TSecurityRecorder() {
        SecureFolderCalls() = saved;
        current = nullptr;
    }
    TSecurityRecorder(const TSecurityRecorder&) = delete;
    TSecurityRecorder& operator=(const TSecurityRecorder&) = delete;

    std::vector<TFolderMade> made;
    std::vector<TRightsSet> rights;

    // The process token's user, as an access entry names it.
    static std::vector<std::byte> TokenUserSid() {
        HANDLE raw = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
        const unique_handle token(raw);
        DWORD size = 0;
        ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        std::vector<std::byte> user(size);
        if (!size || !::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return {};
        return SidBytes(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    }

private:
    static std::vector<std::byte> SidBytes(PSID sid) {
        const auto* bytes = static_cast<const std::byte*>(sid);
        return {bytes, bytes + ::GetLengthSid(sid)};
    }

    static NTSTATUS NTAPI Create(PHANDLE h, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                                 PLARGE_INTEGER size, ULONG fileAttributes, ULONG share, ULONG disposition,
                                 ULONG options, PVOID ea, ULONG eaLength) {
        if (current && attributes->SecurityDescriptor) {
            TFolderMade m;
            m.name.assign(attributes->ObjectName->Buffer, attributes->ObjectName->Length / sizeof(wchar_t));
            m.disposition = disposition;
            m.options = options;
            m.share = share;
            m.access = access;
            DWORD revision = 0;
            ::GetSecurityDescriptorControl(attributes->SecurityDescriptor, &m.control, &revision);
            BOOL present = FALSE, defaulted = FALSE;
            PACL dacl = nullptr;
            ::GetSecurityDescriptorDacl(attributes->SecurityDescriptor, &present, &dacl, &defaulted);
            m.bDacl = present && dacl;
            for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
                void* ace = nullptr;
                if (!::GetAce(dacl, i, &ace)) break;
                auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
                m.aces.push_back(*allowed);
                m.sids.push_back(SidBytes(&allowed->SidStart));
            }
            current->made.push_back(std::move(m));
        }
        return current->saved.CreateFile(h, access, attributes, io, size, fileAttributes, share, disposition, options,
                                         ea, eaLength);
    }

    static DWORD WINAPI SetRights(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner, PSID group,
                                  PACL dacl, PACL sacl) {
        current->rights.push_back({name, type, info, owner != nullptr, group != nullptr, sacl != nullptr,
                                   dacl != nullptr, dacl ? dacl->AceCount : ~0u});
        return current->saved.SetNamedSecurityInfo(name, type, info, owner, group, dacl, sacl);
    }

    TSecureFolderCalls saved;
    static inline TSecurityRecorder* current = nullptr;
};
