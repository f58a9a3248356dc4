#include "costdesk/ui/MetafileWx.h"

#include "platform/base/base.h"

#include <wx/mstream.h>

#include <cstring>
#include <mutex>
#include <vector>

#include <libwmf/api.h>
#include <libwmf/gd.h>

namespace {

// libwmf's gd device leaves its image to the caller without a way to free it, so the picture is
// taken as the PNG it writes to memory instead. The PNG is libgd's own output; its length is found
// by walking its chunks to IEND.
size_t PngLength(const uint8_t* png)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (png == nullptr || std::memcmp(png, kSignature, 8) != 0) return 0;
    size_t at = 8;
    for (;;) {
        const uint32_t length = platform::ReadBE32(png + at);
        const bool end = std::memcmp(png + at + 4, "IEND", 4) == 0;
        at += 12 + length;
        if (end) return at;
    }
}

struct Player {
    wmfAPI* api = nullptr;
    ~Player()
    {
        if (api != nullptr) {
            wmf_mem_close(api);
            wmf_api_destroy(api);
        }
    }
};

} // namespace

wxImage RenderPlaceableMetafile(const uint8_t* block, size_t size, int width, int height)
{
    if (block == nullptr || size == 0 || width <= 0 || height <= 0 || size > 0x7FFFFFFF) return wxImage();
    // libwmf keeps its font tables in process-wide state.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);

    Player player;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    if (wmf_api_create(&player.api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &options) != wmf_E_None) {
        player.api = nullptr;
        return wxImage();
    }
    std::vector<unsigned char> bytes(block, block + size); // libwmf reads through a non-const pointer
    if (wmf_mem_open(player.api, bytes.data(), static_cast<long>(bytes.size())) != wmf_E_None) return wxImage();
    wmfD_Rect box;
    if (wmf_scan(player.api, 0, &box) != wmf_E_None) return wxImage();

    wmf_gd_t* device = WMF_GD_GetData(player.api);
    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
    device->width = static_cast<unsigned>(width);
    device->height = static_cast<unsigned>(height);
    device->bbox = box;
    if (wmf_play(player.api, 0, &box) != wmf_E_None || device->memory == nullptr) return wxImage();

    const auto* png = reinterpret_cast<const uint8_t*>(device->memory);
    wxMemoryInputStream stream(png, PngLength(png));
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG)) return wxImage();
    // Uncovered pixels are transparent in libgd's output; the picture is shown on white.
    if (image.HasAlpha()) {
        unsigned char* rgb = image.GetData();
        const unsigned char* alpha = image.GetAlpha();
        for (int i = 0, n = image.GetWidth() * image.GetHeight(); i < n; ++i) {
            for (int c = 0; c < 3; ++c)
                rgb[i * 3 + c] = static_cast<unsigned char>((rgb[i * 3 + c] * alpha[i] + 255 * (255 - alpha[i])) / 255);
        }
        image.ClearAlpha();
    }
    return image;
}
