// The exception trace: one log line for a caught exception, in six forms,
// and the one catch (...) from which the boundaries write it.
#pragma once

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include "support/Norva.Format.h"

// Readable run-time class name of an object (demangled, e.g. std::runtime_error).
[[nodiscard]] std::wstring ClassNameOf(const std::type_info& type);
// Message of an exception as UTF-16 (what() is taken as UTF-8).
[[nodiscard]] std::wstring MessageOf(const std::exception& E);

// What a catch (...) holds when it is not a std::exception, made traceable:
// its message names the thrown type when the C++ runtime knows it.
class EUnknownException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Only inside a catch block.
[[nodiscard]] EUnknownException CurrentUnknownException();

// Only inside a catch block: hands use the exception in flight as a
// std::exception, one of any other kind as CurrentUnknownException(), and
// returns what use returns. One catch (...) then serves both kinds.
template <class TUse>
decltype(auto) UseCaughtException(TUse&& use) {
    try {
        throw;
    } catch (const std::exception& E) {
        return use(E);
    } catch (...) {
        return use(CurrentUnknownException());
    }
}

class ENvException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    static void TraceException(const std::exception& E, int nLogLv);
    static void TraceException(const std::exception& E, std::wstring_view sInfo, int nLogLv);
    static void TraceException(const std::exception& E, std::wstring_view sFormat, TFormatArgs Args, int nLogLv);

    // Sender: a pointer to the object whose code caught E, or nullptr.
    template <class TSender>
    static void TraceException(const TSender& Sender, const std::exception& E, int nLogLv) {
        TraceFrom(TypeOf(Sender), E, nLogLv);
    }
    template <class TSender>
    static void TraceException(const TSender& Sender, const std::exception& E, std::wstring_view sInfo, int nLogLv) {
        TraceFrom(TypeOf(Sender), E, sInfo, nLogLv);
    }
    template <class TSender>
    static void TraceException(const TSender& Sender, const std::exception& E, std::wstring_view sFormat,
                               TFormatArgs Args, int nLogLv) {
        TraceFrom(TypeOf(Sender), E, Format(sFormat, Args), nLogLv);
    }

    // Only inside a catch block, at a boundary that no exception may cross:
    // the exception in flight, whatever its kind, as the line of the form
    // with sInfo (and with Sender when one is given).
    static void TraceCaught(std::wstring_view sInfo, int nLogLv);
    template <class TSender>
    static void TraceCaught(const TSender& Sender, std::wstring_view sInfo, int nLogLv) {
        UseCaughtException([&](const std::exception& E) { TraceException(Sender, E, sInfo, nLogLv); });
    }

private:
    template <class TObject>
    static const std::type_info* TypeOf(const TObject* Sender) { return Sender ? &typeid(*Sender) : nullptr; }
    static const std::type_info* TypeOf(std::nullptr_t) { return nullptr; }

    static void TraceFrom(const std::type_info* Sender, const std::exception& E, int nLogLv) noexcept;
    static void TraceFrom(const std::type_info* Sender, const std::exception& E, std::wstring_view sInfo,
                          int nLogLv) noexcept;
};
