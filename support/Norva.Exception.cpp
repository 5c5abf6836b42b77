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

// The fixed texts always fit their values; only a failure to allocate could
// end here, and a diagnostic must not raise into the caller's handler.
void Write(std::wstring_view sFormat, TFormatArgs Args, int nLogLv) noexcept {
    try {
        TNvTrace::T(Format(sFormat, Args), nLogLv);
    } catch (...) {
    }
}

}  // namespace

void ENvException::TraceException(const std::exception& E, int nLogLv) {
    try {
        Write(L"ENvException .. %s, Msg=\"%s\"", {ClassNameOf(typeid(E)), MessageOf(E)}, nLogLv);
    } catch (...) {
    }
}

void ENvException::TraceException(const std::exception& E, std::wstring_view sInfo, int nLogLv) {
    try {
        Write(L"ENvException .. %s, Msg=\"%s\", Info = %s", {ClassNameOf(typeid(E)), MessageOf(E), sInfo}, nLogLv);
    } catch (...) {
    }
}

void ENvException::TraceException(const std::exception& E, std::wstring_view sFormat, TFormatArgs Args, int nLogLv) {
    const std::wstring sInfo = Format(sFormat, Args);  // a misfit reaches the caller; nothing is written
    TraceException(E, sInfo, nLogLv);
}

void ENvException::TraceSender(const std::wstring& sSender, bool bHasSender, const std::exception& E, int nLogLv) {
    try {
        if (bHasSender)
            Write(L"%s :: ENvException .. %s, Msg=\"%s\"", {sSender, ClassNameOf(typeid(E)), MessageOf(E)}, nLogLv);
        else
            Write(L"Unknown Class :: ENvException .. %s - %s", {ClassNameOf(typeid(E)), MessageOf(E)}, nLogLv);
    } catch (...) {
    }
}

void ENvException::TraceSender(const std::wstring& sSender, bool bHasSender, const std::exception& E,
                               std::wstring_view sInfo, int nLogLv) {
    try {
        if (bHasSender)
            Write(L"%s :: ENvException .. %s, Msg=\"%s\" : Info = %s",
                  {sSender, ClassNameOf(typeid(E)), MessageOf(E), sInfo}, nLogLv);
        else
            Write(L"Unknown Class :: ENvException .. %s, Msg=\"%s\" : Info = %s",
                  {ClassNameOf(typeid(E)), MessageOf(E), sInfo}, nLogLv);
    } catch (...) {
    }
}
