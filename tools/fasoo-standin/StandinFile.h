// File side of the stand-in: reading a document's head and writing its plain
// body. Paths are opened by the caller, so the 8-bit and the wide entry
// points share this.
#pragma once

#include <windows.h>

#include <string>

#include "StandinFormat.h"

namespace standin {

enum class TReadHead { Document, NotDocument, Unreadable };

// Reads from the start of file until the head is complete or proves not to
// be a document. A file that ends inside the head is not a document.
[[nodiscard]] TReadHead ReadHead(HANDLE file, TDocumentHead& head);

enum class TWriteBody { Written, SourceFailed, TargetFailed };

// Writes the plain body of the document open in source (from
// head.bodyOffset to its end) to target.
[[nodiscard]] TWriteBody WriteBody(HANDLE source, const TDocumentHead& head, HANDLE target);

// The plain body of the document open in source, read whole; false when the
// source cannot be read.
[[nodiscard]] bool ReadBody(HANDLE source, const TDocumentHead& head, std::string& plain);

}  // namespace standin
