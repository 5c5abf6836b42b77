// The stand-in packager's document format, as plain functions on bytes so the
// library, the document tool and the tests share one reading of it.
// The format hides nothing: it exists so the owner program can be tested
// without the vendor's licence.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

inline constexpr std::string_view kMagic = "FSDSTANDIN/1";
inline constexpr unsigned char kBodyXor = 0xA5;
// A head longer than this is not read as a document; it keeps a large plain
// file from being loaded whole just to learn that it is not one.
inline constexpr std::size_t kMaxHeadBytes = 1024 * 1024;
// The default header carries the key in this field, counting from 0.
inline constexpr int kKeyField = 17;
inline constexpr int kDefaultFields = 18;

enum class TFault { None, AvType, AvHeader, AvExtract, DivExtract, NullHeader, HandledAv, HandledProbe, AvUnwind,
                    HangExtract, ExitExtract, PumpExtract };

[[nodiscard]] std::optional<TFault> ParseFault(std::string_view name);
[[nodiscard]] std::string_view FaultName(TFault fault);

struct TDocumentHead {
    int type = 0;
    std::string key;
    TFault fault = TFault::None;
    std::string header;
    std::size_t bodyOffset = 0;  // first byte of the body
};

enum class THeadStatus { Document, NotDocument, NeedMore };

struct THeadResult {
    THeadStatus status = THeadStatus::NotDocument;
    TDocumentHead head;
};

// Reads the five head lines from the start of a file. NeedMore: the bytes
// seen so far could still be the start of a document.
[[nodiscard]] THeadResult ParseHead(std::string_view bytes);

// Key and header must not hold a line break or a NUL; false if they do.
[[nodiscard]] bool CanWriteHead(std::string_view key, std::string_view header);
[[nodiscard]] std::string MakeHead(int type, std::string_view key, TFault fault, std::string_view header);

// fields ";"-separated fields: "FSD", the type, fillers "f<i>", the key in
// field 17 when there are more than 17 fields. fields must be at least 1.
[[nodiscard]] std::string DefaultHeader(int type, std::string_view key, int fields);

// The body transform; applying it twice gives the input back.
void XorBody(char* data, std::size_t size);

}  // namespace standin
