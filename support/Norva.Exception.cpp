// The exception trace: a caught exception becomes one trace line. The fixed
// texts are part of what readers of the log search for, so they are kept
// exactly, odd spacing included.
#include "support/Norva.Exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"

std::wstring ClassNameOf(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                         &std::free);
    return Utf8ToWide(status == 0 && readable ? readable.get() : type.name());
}

std::wstring MessageOf(const std::exception& E) { return Utf8ToWide(E.what()); }

EUnknownException CurrentUnknownException() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return EUnknownException("Exception of an unknown type");
    return EUnknownException("Exception of type " + WideToUtf8(ClassNameOf(*type)));
}

namespace {

// "<class>, Msg="<message>"", the part that every form but one shares.
std::wstring Caught(const std::exception& E) { return ClassNameOf(typeid(E)) + L", Msg=\"" + MessageOf(E) + L"\""; }

// The values are joined as plain text, so a message holding % signs is
// written unchanged; only a failure to allocate could end here, and a
// diagnostic must not raise into the caller's handler.
template <class TBuild>
void Write(TBuild build, int nLogLv) noexcept {
    try {
        TNvTrace::T(build(), nLogLv);
    } catch (...) {
    }
}

}  // namespace

void ENvException::TraceException(const std::exception& E, int nLogLv) {
    Write([&] { return L"ENvException .. " + Caught(E); }, nLogLv);
}

void ENvException::TraceException(const std::exception& E, std::wstring_view sInfo, int nLogLv) {
    Write([&] { return L"ENvException .. " + Caught(E) + L", Info = " + std::wstring(sInfo); }, nLogLv);
}

void ENvException::TraceException(const std::exception& E, std::wstring_view sFormat, TFormatArgs Args, int nLogLv) {
    TraceException(E, Format(sFormat, Args), nLogLv);  // a misfit reaches the caller; nothing is written
}

void ENvException::TraceCaught(std::wstring_view sInfo, int nLogLv) {
    UseCaughtException([&](const std::exception& E) { TraceException(E, sInfo, nLogLv); });
}

void ENvException::TraceFrom(const std::type_info* Sender, const std::exception& E, int nLogLv) noexcept {
    Write(
        [&] {
            if (!Sender) return L"Unknown Class :: ENvException .. " + ClassNameOf(typeid(E)) + L" - " + MessageOf(E);
            return ClassNameOf(*Sender) + L" :: ENvException .. " + Caught(E);
        },
        nLogLv);
}

void ENvException::TraceFrom(const std::type_info* Sender, const std::exception& E, std::wstring_view sInfo,
                             int nLogLv) noexcept {
    Write(
        [&] {
            const std::wstring sSender = Sender ? ClassNameOf(*Sender) : std::wstring(L"Unknown Class");
            return sSender + L" :: ENvException .. " + Caught(E) + L" : Info = " + std::wstring(sInfo);
        },
        nLogLv);
}
