#include "ui/RequestAnswer.h"

#include "drm/FaultGuard.h"
#include "support/Norva.Json.h"
#include "ui/CopyDataRequest.h"

LRESULT DecryptAnswer(const TDecryptResult& r) {
    switch (r.Outcome) {
        case TDecryptOutcome::Decrypted:
            return RequestDecrypted;
        case TDecryptOutcome::NotProtected:
            return TypeAnswer(r.nCode);
        // A library without its header query gives no header: the line that
        // both kinds write says so, and the answer follows the line.
        case TDecryptOutcome::NoHeader:
        case TDecryptOutcome::NoCpid:
        case TDecryptOutcome::CpidRefused:
            return RequestNoHeader;
        case TDecryptOutcome::NoPackagerFolder:
            return RequestNoFsDir;
        // Its code stays in the line, whatever it is.
        case TDecryptOutcome::ExtractFailed:
            return RequestExtractFailed;
        // A library that lacks an entry point the run needs is no library
        // to serve it, as for the type query; the line keeps the -1.
        case TDecryptOutcome::NoExtract:
            return RequestNoLibrary;
        case TDecryptOutcome::PathRefused:
        case TDecryptOutcome::PathTooLong:
        case TDecryptOutcome::NoStagingFolder:
            return RequestPathRefused;
        case TDecryptOutcome::NoTarget:
        case TDecryptOutcome::TargetIsSource:
        case TDecryptOutcome::TargetIsFolder:
        case TDecryptOutcome::TargetUnknown:
        case TDecryptOutcome::TargetIsStream:
        // A staged run never replaces a file at the destination.
        case TDecryptOutcome::TargetExists:
            return RequestTargetRefused;
        // The system refused a staged name or the move to the destination:
        // its error code stays in the line.
        case TDecryptOutcome::StageFailed:
        case TDecryptOutcome::StagedNotMoved:
            return RequestError;
        default:
            break;
    }
    return RequestError;
}

LRESULT TypeAnswer(int code) {
    switch (code) {
        case 0: return RequestNotProtected;
        case -1: return RequestNoLibrary;
        case -2: return RequestUnreadable;
        default: return RequestUnknownType;
    }
}

LRESULT ExceptionAnswer(const std::exception& e) {
    if (dynamic_cast<const EExternalException*>(&e)) return RequestLibraryFault;
    if (dynamic_cast<const EPayloadTooLarge*>(&e) || dynamic_cast<const EJsonParseError*>(&e)) return RequestMalformed;
    return RequestError;
}
