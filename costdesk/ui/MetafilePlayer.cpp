#include "costdesk/ui/MetafilePlayer.h"

#include "costdesk/model/Metafile.h"
#include "platform/base/base.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <libwmf/api.h>
#include <libwmf/gd.h>

namespace {

// The standard metafile header's field holding the largest record in words: libwmf sizes its
// record buffer by it.
constexpr size_t kMaxRecordField = kPlaceableHeaderSize + 12;

// libwmf's gd device leaves its image to the caller without a way to free it, so the picture is
// taken as the PNG it writes to memory instead. The device does not report the PNG's length: it
// is found by walking the chunks libgd wrote to IEND (libgd's own output, not the input's).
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

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool ParseSide(const char* text, int& side)
{
    const char* end = text + std::strlen(text);
    auto [at, error] = std::from_chars(text, end, side);
    return error == std::errc() && at == end && side > 0;
}

} // namespace

bool PlayPlaceableMetafile(const uint8_t* block, size_t size, int width, int height, std::vector<uint8_t>& png)
{
    png.clear();
    if (block == nullptr || width <= 0 || height <= 0 || size > 0x7FFFFFFF) return false;
    PlaceableMetafileHeader header;
    HMETAFILE metafile = MetafileFromPlaceable(block, size, &header);
    if (!metafile) return false;
    uint32_t largestRecord = 0;
    if (!CheckMetafileRecords(metafile->GetBits().data(), metafile->GetBits().size(), &largestRecord)) return false;
    // libwmf gets the placeable header and exactly the metafile the header states (it would read
    // records from whatever follows), with the largest-record field it sizes its buffer by set
    // to the truth. It reads through a non-const pointer.
    std::vector<unsigned char> bytes(block, block + kPlaceableHeaderSize);
    bytes.insert(bytes.end(), metafile->GetBits().begin(), metafile->GetBits().end());
    for (int i = 0; i < 4; ++i) bytes[kMaxRecordField + i] = static_cast<unsigned char>(largestRecord >> (8 * i));

    // libwmf keeps its font tables in process-wide state.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    Player player;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    if (wmf_api_create(&player.api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG,
                       &options) != wmf_E_None) {
        player.api = nullptr;
        return false;
    }
    if (wmf_mem_open(player.api, bytes.data(), static_cast<long>(bytes.size())) != wmf_E_None) return false;
    wmfD_Rect box;
    if (wmf_scan(player.api, 0, &box) != wmf_E_None) return false;

    wmf_gd_t* device = WMF_GD_GetData(player.api);
    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
    device->width = static_cast<unsigned>(width);
    device->height = static_cast<unsigned>(height);
    device->bbox = box;
    if (wmf_play(player.api, 0, &box) != wmf_E_None || device->memory == nullptr) return false;
    const auto* out = reinterpret_cast<const uint8_t*>(device->memory);
    const size_t length = PngLength(out);
    if (length == 0) return false;
    png.assign(out, out + length);
    return true;
}

int RunPictureRenderProgram(int argc, char** argv)
{
    int width = 0, height = 0;
    if (argc != 5 || !ParseSide(argv[3], width) || !ParseSide(argv[4], height)) {
        std::fprintf(stderr, "usage: %s <placeable metafile> <PNG out> <width> <height>\n", kPictureRenderProgram);
        return 2;
    }
    std::vector<uint8_t> block, png;
    if (!ReadWholeFile(argv[1], block)) return 1;
    if (!PlayPlaceableMetafile(block.data(), block.size(), width, height, png)) return 1;
    return WriteWholeFile(argv[2], png) ? 0 : 1;
}
