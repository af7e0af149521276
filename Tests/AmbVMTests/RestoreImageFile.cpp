#include "AmbVMTests/RestoreImageFile.h"

#include "AmbVMTests/ZipBuilder.h"

namespace amb::test {
namespace fs = std::filesystem;

fs::path writeRestoreImage(const fs::path& file, const std::string& version, std::uint64_t bytes)
{
    const std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                              "<key>ProductVersion</key><string>" + version + "</string>"
                              "<key>ProductBuildVersion</key><string>25A123</string>"
                              "<key>SupportedProductTypes</key><array><string>VirtualMac2,1</string></array>"
                              "</dict></plist>";
    // ZIP64 fields, so that the archive may start beyond 4 GiB.
    const std::vector<ZipMember> members = {{.name = "Restore.plist", .data = plist, .method = 0, .zip64Fields = true}};
    const std::uint64_t plain = buildZip(members, {.zip64End = true}).size();
    // The archive at the file's end, a hole before it, so the file is as large as asked and costs nothing.
    const std::uint64_t offset = bytes > plain ? bytes - plain : 0;
    fs::create_directories(file.parent_path());
    writeFileAt(file, buildZip(members, {.zip64End = true, .startOffset = offset}), offset);
    return file;
}

} // namespace amb::test
