// libFuzzer entry over the update engine's readers of short outside texts, each given the whole
// input: a URL (from a content file or a redirect), a response's headers (the redirect target
// found in them is read as a URL too), base64 text (decoded text encodes back to what decodes
// to the same bytes, and any bytes survive encoding), and a Windows-form path, which is confined
// to a project folder holding links that lead in, out and nowhere: a path taken as inside must
// lie inside once every link of it is followed.
#include "FuzzSupport.h"

#include "platform/http/http.h"
#include "update/downloader/Base64Codec.h"
#include "update/downloader/ProjectFolder.h"
#include "update/downloader/TextUtil.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

struct Project {
    fs::path root = fs::path(fuzz::TempPath("update-url"));
    std::string folder;
    std::string real;
    Project()
    {
        fs::remove_all(root);
        fs::create_directories(root / "outside");
        fs::create_directories(root / "project" / "Data" / "Sub");
        fs::create_directory_symlink(root / "outside", root / "project" / "Out");
        fs::create_directory_symlink(root / "project" / "Data", root / "project" / "In");
        fs::create_symlink(root / "project" / "nowhere", root / "project" / "Dangling");
        fs::create_symlink("Loop", root / "project" / "Loop");
        folder = ProjectFolderOf((root / "project").string());
        real = fs::canonical(root / "project").string();
    }
    ~Project()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

bool Inside(const std::string& real, const fs::path& path)
{
    const std::string text = path.lexically_normal().string();
    return text == real || text.rfind(real + "/", 0) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Project project;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    platform::http::UrlParts parts;
    if (platform::http::ParseUrl(input, parts))
        FUZZ_CHECK(!parts.server.empty() && (parts.port != 0 || parts.service == platform::http::ServiceType::Unknown));
    const std::string location = RedirectLocation(input);
    FUZZ_CHECK(location.find_first_of("\r\n") == std::string::npos);
    if (!location.empty()) platform::http::ParseUrl(location, parts);

    std::string decoded, again;
    if (Base64Codec::Decode(input, decoded)) {
        FUZZ_CHECK(Base64Codec::Decode(Base64Codec::Encode(decoded), again) && again == decoded);
    } else {
        FUZZ_CHECK(decoded.empty());
    }
    FUZZ_CHECK(Base64Codec::Decode(Base64Codec::Encode(input), again) && again == input);

    std::string host;
    if (ConfineToProjectFolder(project.folder, std::string(input), &host)) {
        FUZZ_CHECK(Inside(project.real, host));
        std::error_code ec;
        const fs::path resolved = fs::weakly_canonical(host, ec);
        if (!ec) FUZZ_CHECK(Inside(project.real, resolved));
    }
    return 0;
}
