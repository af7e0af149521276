/*
 * Builds a mailto link to the support address. The fixed subject names the topic's category. The
 * body holds the topic's tag line, the text cut to BetaSite::mailTextCharacters graphemes and a
 * version footer, all percent-encoded.
 */
#include "Ambrel/Beta/BetaModel.h"

#include "AmbCore/Scanner/Graphemes.h"
#include "Ambrel/Beta/BetaSite.h"
#include "Ambrel/Beta/PercentEncoding.h"

namespace amb {

// Fixed English, as every mail program shows it to the maker.
std::optional<std::string> BetaModel::mailURL(ReportTopic topic, std::string_view text,
                                              const DiagnosticsBatch::AppPart& appPart)
{
    const std::string subject =
        "Ambrel problem report (" + std::string(ProblemReport::rawValue(ReportTopics::category(topic))) + ")";
    std::string body;
    if (const auto tag = ReportTopics::tag(topic))
        body = *tag + "\n";
    body += Graphemes::prefix(text, BetaSite::mailTextCharacters);
    body += "\n\n\u2014\nAmbrel " + appPart.version + " (" + appPart.build + ")";
    return "mailto:" + std::string(BetaSite::supportAddress) + "?subject=" + PercentEncoding::encode(subject) +
           "&body=" + PercentEncoding::encode(body);
}

} // namespace amb
