// The secret an owner gives one resident start, and sends with each of its
// requests, so that no other process on the desktop can use the window.
#pragma once

#include <string>

namespace owner {

// 32 hexadecimal digits from the system's random number generator. Throws
// std::system_error when it gives none. Keep it secret: never log it or
// show it.
[[nodiscard]] std::wstring MakeRequestToken();

}  // namespace owner
