#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Property lists that are small on disk but costly to parse. Each has a top dictionary whose
// CFBundleName is "Hostile", so a reader that parsed it anyway would show that name.
namespace amb::test {

// A binary list of the given objects (encoded, marker byte first) with 4-byte offsets and references.
std::string assembleBinaryPlist(const std::vector<std::string>& objects, std::size_t top = 0);
// A reference as written inside a container object of `assembleBinaryPlist`.
std::string plistRef(std::size_t object);
// The marker and count of a container ("A" array, "D" dictionary) holding `count` references.
std::string plistContainer(char kind, std::size_t count);

// `levels` containers inside one another, the top dictionary included.
std::string deepXmlPlist(std::size_t levels);
std::string deepBinaryPlist(std::size_t levels);

// `levels` arrays below the top dictionary, each holding `fanout` references to the one below: the parse
// builds fanout^levels nodes from a few hundred bytes.
std::string sharedReferencePlist(std::size_t levels, std::size_t fanout = 16);

// A binary list with a second key holding a NUL byte, on which the parser's key reader aborts.
std::string nulKeyPlist();

} // namespace amb::test
