/*
 * Reads a JSON string array into a set through the strict vector reader, dropping duplicates, and
 * writes a set back as a sorted array.
 */
#include "AmbCore/Json/TolerantJson.h"

#include <vector>

namespace amb::TolerantJson {

std::set<std::string> stringSet(const JsonIn& in)
{
    auto strings = in.as<std::vector<std::string>>();
    return {std::make_move_iterator(strings.begin()), std::make_move_iterator(strings.end())};
}

nlohmann::json writeSet(const std::set<std::string>& values) { return nlohmann::json(values); }

} // namespace amb::TolerantJson
