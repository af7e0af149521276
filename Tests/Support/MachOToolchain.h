#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The LLVM tools that build real Mach-O files on this machine (clang, ld64.lld, llvm-lipo), found on PATH
// with or without a version suffix. Tests skip what the machine cannot build.
namespace amb::test {

class MachOToolchain {
public:
    // Absent when clang cannot be found.
    static std::optional<MachOToolchain> find();

    bool canLink() const { return !linker_.empty(); }
    bool canLipo() const { return !lipo_.empty(); }

    // arch: "x86_64", "arm64", "i386". Returns false when the tool failed.
    bool compile(const std::string& arch, const std::string& source, const std::filesystem::path& object) const;
    // A dylib with the given install name exporting `symbol` (the exact Mach-O symbol name, e.g. "_glFoo").
    bool dylib(const std::string& arch, const std::string& installName, const std::string& symbol,
               const std::filesystem::path& folder, const std::filesystem::path& output) const;
    // An executable whose main calls each of `calls` (C function names) from the given libraries;
    // `weakLibraries` are linked weakly.
    bool executable(const std::string& arch, const std::vector<std::string>& calls,
                    const std::vector<std::filesystem::path>& libraries,
                    const std::vector<std::filesystem::path>& weakLibraries, const std::filesystem::path& folder,
                    const std::filesystem::path& output) const;
    bool lipo(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output) const;

private:
    std::string clang_;
    std::string linker_;
    std::string lipo_;
};

// Runs a program with arguments (no shell), output discarded; true when it exits with 0.
bool runQuietly(const std::vector<std::string>& argv);
// The first of the names found on PATH, or empty.
std::string findProgram(const std::vector<std::string>& names);

} // namespace amb::test
