/*
 * Converts an error reply's code and message to and from a JSON object; both keys are required.
 */
#include "AmbCore/Wire/ErrorInfo.h"

namespace amb {

nlohmann::json writeJson(const ErrorInfo& info)
{
    return JsonObjectOut().set("code", info.code).set("message", info.message).take();
}

void readJson(const JsonIn& in, ErrorInfo& info)
{
    info.code = in.required<std::string>("code");
    info.message = in.required<std::string>("message");
}

} // namespace amb
