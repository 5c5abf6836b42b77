// What a decrypt request answers. DecryptWhyRequestKind tells the owner why
// a request did not decrypt (contract/WireContract.h); DecryptRequestKind
// keeps the two answers that owners built against it rely on. Both kinds
// reach the same ending and write the same line for it: only the answer
// differs.
#pragma once

#include <windows.h>

#include <exception>

#include "contract/WireContract.h"
#include "drm/DecryptDocument.h"

// The answer to the procedure's outcome. An outcome this table does not know
// answers RequestError, so a new way for the procedure to end is never
// reported as one that it is not.
[[nodiscard]] LRESULT DecryptAnswer(const TDecryptResult& r);

// The answer to a type code that the procedure does not decrypt: 0 a plain
// file, -1 no library (or no type query), -2 a file the library could not
// read, anything else a type Dvardek does not know.
[[nodiscard]] LRESULT TypeAnswer(int code);

// The answer to an exception that ended a request: a payload that cannot be
// read (too large, not JSON) RequestMalformed, a fault inside the library
// RequestLibraryFault, anything else RequestError.
[[nodiscard]] LRESULT ExceptionAnswer(const std::exception& e);

// DecryptRequestKind's answer for the same ending: decrypted or not.
[[nodiscard]] constexpr LRESULT PlainAnswer(LRESULT answer) {
    return answer == RequestDecrypted ? RequestDecrypted : RequestFailed;
}
