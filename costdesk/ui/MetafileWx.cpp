/*
 * Turns placeable metafile blocks into wx images, either by playing them in this process or by
 * passing them to a child process through two files in a temporary folder. Both ways end in
 * MetafilePngToImage, which blends the PNG's transparency onto white. Failures come back as an
 * invalid wxImage, so callers test IsOk rather than an error code.
 */
#include "costdesk/ui/MetafileWx.h"

#include "costdesk/model/Metafile.h"
#include "costdesk/ui/MetafilePlayer.h"
#include "platform/process/process.h"

#include <wx/mstream.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A folder of our own under the temporary folder, removed with everything in it.
class PrivateFolder {
public:
    // mkdtemp replaces the six X's in place, and m_path is set only once the folder exists. An
    // empty m_path therefore means "not made", and the destructor then removes nothing.
    PrivateFolder()
    {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "tolvane-picture-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code ec;
        // The error_code form reports a failed removal in ec instead of throwing a filesystem
        // error out of a destructor.
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    // A copy would hold the same path, and the first of the two destroyed would remove the folder
    // under the other.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    bool Made() const { return !m_path.empty(); }
    std::string File(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

bool WriteFileBytes(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // own result counts too, because buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

// A file that cannot be opened gives an empty vector, which MetafilePngToImage turns into an
// invalid image.
std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

} // namespace

void RegisterMetafileImageHandler()
{
    // The lookup keeps repeated calls from adding a second handler; wxImage owns the one added.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
}

wxImage MetafilePngToImage(const std::vector<uint8_t>& png)
{
    if (png.empty()) return wxImage();
    RegisterMetafileImageHandler();
    wxMemoryInputStream stream(png.data(), png.size());
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG)) return wxImage();
    // Uncovered pixels are transparent in libgd's output; the picture is shown on white.
    if (image.HasAlpha()) {
        unsigned char* rgb = image.GetData();
        const unsigned char* alpha = image.GetAlpha();
        for (int i = 0, n = image.GetWidth() * image.GetHeight(); i < n; ++i) {
            // Blends with white by alpha: a black channel at alpha 128 becomes 255 * 127 / 255 =
            // 127, alpha 0 gives 255 and alpha 255 keeps the colour.
            for (int c = 0; c < 3; ++c)
                rgb[i * 3 + c] = static_cast<unsigned char>((rgb[i * 3 + c] * alpha[i] + 255 * (255 - alpha[i])) / 255);
        }
        // The colours already contain the white, so keeping the alpha would blend them a second
        // time when drawn.
        image.ClearAlpha();
    }
    return image;
}

wxImage RenderPlaceableMetafile(const uint8_t* block, size_t size, int width, int height)
{
    std::vector<uint8_t> png;
    if (!PlayPlaceableMetafile(block, size, width, height, png)) return wxImage();
    return MetafilePngToImage(png);
}

wxImage RenderPlaceableMetafileInChild(const uint8_t* block, size_t size, int width, int height, uint32_t timeoutMs,
                                       const std::atomic<bool>* cancel)
{
    // A block that fails the checks is refused here, without a child.
    if (block == nullptr || width <= 0 || height <= 0 || !MetafileFromPlaceable(block, size, nullptr))
        return wxImage();
    // Declared before the child, so on return the folder is removed after the Process object is
    // gone.
    PrivateFolder folder;
    if (!folder.Made()) return wxImage();
    const std::string input = folder.File("picture.wmf");
    const std::string output = folder.File("picture.png");
    if (!WriteFileBytes(input, block, size)) return wxImage();
    platform::process::Process child;
    const std::string program = platform::process::ProgramFolder() + "/" + kPictureRenderProgram;
    // The order matches what RunPictureRenderProgram reads: input, output, width, height.
    if (!child.Start({program, input, output, std::to_string(width), std::to_string(height)})) return wxImage();
    // Waited for in short steps, so that a picture no longer wanted stops its child at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    constexpr DWORD kStepMs = 50;
    // Without a cancel flag there is nothing to poll, so one wait covers the whole timeout. With
    // one, the flag and the deadline are looked at after each 50 ms step.
    while (!child.Wait(cancel != nullptr ? kStepMs : timeoutMs)) {
        if ((cancel != nullptr && cancel->load()) || std::chrono::steady_clock::now() >= deadline) {
            child.Terminate();
            return wxImage();
        }
    }
    if (child.ExitCode() != 0) return wxImage();
    wxImage image = MetafilePngToImage(ReadFileBytes(output));
    // The image must have the size asked for; another size counts as a failure.
    if (!image.IsOk() || image.GetWidth() != width || image.GetHeight() != height) return wxImage();
    return image;
}
