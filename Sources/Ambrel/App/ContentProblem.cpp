/*
 * Builds the two error types of the content service. Each ContentProblem factory hands its kind
 * and detail to the private constructor, which turns them into a localized message through textOf
 * and stores it with setText. Only mismatch carries a detail, and it is filled into its message.
 * ContentServiceError keeps its code for callers to compare, for example against notAvailable,
 * while its text shows only the reason.
 */
#include "Ambrel/App/ContentProblem.h"

#include "AmbCore/Support/Localization.h"

namespace amb {
namespace {

std::string textOf(ContentProblem::Kind kind, const std::string& detail)
{
    switch (kind) {
    case ContentProblem::Kind::mismatch: return L("The content file’s offer doesn’t match its manifest ({}).", detail);
    case ContentProblem::Kind::malformed: return L("The content file’s manifest can’t be read.");
    case ContentProblem::Kind::badSignature: return L("The content file’s manifest isn’t signed by Ambrel.");
    case ContentProblem::Kind::wrongKind: return L("The content file’s manifest is for another kind of file.");
    case ContentProblem::Kind::notYetValid: return L("The content file’s manifest isn’t valid yet.");
    case ContentProblem::Kind::badURL: return L("The content file’s address isn’t on Ambrel’s server.");
    case ContentProblem::Kind::checksum: return L("The content file’s checksum doesn’t match its manifest.");
    case ContentProblem::Kind::size: return L("The content file’s size doesn’t match its manifest.");
    }
    // Reached only when kind holds a value outside the listed enumerators; the message is then
    // empty.
    return {};
}

} // namespace

ContentProblem::ContentProblem(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail))
{
    // Uses the members, not the parameters: detail has already been moved into detail_, so the
    // parameter is left moved-from by now.
    setText(textOf(kind_, detail_));
}

ContentProblem ContentProblem::mismatch(std::string detail) { return {Kind::mismatch, std::move(detail)}; }
ContentProblem ContentProblem::malformed() { return {Kind::malformed, {}}; }
ContentProblem ContentProblem::badSignature() { return {Kind::badSignature, {}}; }
ContentProblem ContentProblem::wrongKind() { return {Kind::wrongKind, {}}; }
ContentProblem ContentProblem::notYetValid() { return {Kind::notYetValid, {}}; }
ContentProblem ContentProblem::badURL() { return {Kind::badURL, {}}; }
ContentProblem ContentProblem::checksum() { return {Kind::checksum, {}}; }
ContentProblem ContentProblem::size() { return {Kind::size, {}}; }

// The code stays out of the message; callers test it through code(), and only the reason appears
// in the text.
ContentServiceError::ContentServiceError(std::string code, std::string reason) : code_(std::move(code))
{
    setText(L("Ambrel’s content service couldn’t be reached ({}).", reason));
}

} // namespace amb
