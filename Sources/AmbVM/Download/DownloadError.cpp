/*
 * Builds the user-facing text once, at construction, from the kind and the client's reason. The
 * constructor is private, so the three factories below are the only way to make an error.
 */
#include "AmbVM/Download/DownloadError.h"

#include "AmbCore/Support/Localization.h"

namespace amb {
namespace {

std::string textOf(DownloadError::Kind kind, const std::string& reason)
{
    switch (kind) {
    case DownloadError::Kind::badServerResponse: return L("The server’s answer to the restore-image download couldn’t be used.");
    case DownloadError::Kind::cancelled: return L("The restore-image download was cancelled.");
    // Only this kind puts its reason into the text; the other two factories pass an empty reason.
    case DownloadError::Kind::failed: return L("The restore-image download failed ({}).", reason);
    }
    return {};
}

} // namespace

DownloadError::DownloadError(Kind kind, std::string reason)
    : kind_(kind), reason_(std::move(reason))
{
    setText(textOf(kind_, reason_));
}

DownloadError DownloadError::badServerResponse() { return {Kind::badServerResponse, {}}; }
DownloadError DownloadError::cancelled() { return {Kind::cancelled, {}}; }
DownloadError DownloadError::failed(std::string reason) { return {Kind::failed, std::move(reason)}; }

} // namespace amb
