#include "repairs/WrittenMetadata.h"

#include <cstring>
#include <optional>

#include "repairs/IptcBlock.h"

using vips::VImage;

namespace {

const char pngCommentPrefix[] = "png-comment-";
void fitIptc(VImage& image, const std::string& saverKey) {
    VipsImage* raw = image.get_image();
    if (!vips_image_get_typeof(raw, VIPS_META_IPTC_NAME)) {
        return;
    }
    size_t length = 0;
    const void* blob = image.get_blob(VIPS_META_IPTC_NAME, &length);
    std::optional<std::string> records =
        iptcRecords(std::string(static_cast<const char*>(blob), length));
    vips_image_remove(raw, VIPS_META_IPTC_NAME);
    if (!records || (saverKey != "jpeg" && saverKey != "tiff")) {
        return;
    }
    std::string stored = saverKey == "jpeg" ? photoshopBlockOf(*records) : tiffIptcOf(*records);
    vips_image_set_blob_copy(raw, VIPS_META_IPTC_NAME, stored.data(), stored.size());
}

// libvips names a PNG text field "png-comment-N-KEY"; the key is what follows N.
std::string pngTextKey(const char* field) {
    const char* number = field + std::strlen(pngCommentPrefix);
    const char* dash = std::strchr(number, '-');
    return dash != nullptr ? dash + 1 : number;
}

std::vector<PngText> takeInternationalText(VImage& image) {
    std::vector<PngText> taken;
    VipsImage* raw = image.get_image();
    char** fields = vips_image_get_fields(raw);
    for (char** field = fields; *field != nullptr; ++field) {
        GType type = vips_image_get_typeof(raw, *field);
        if (std::strncmp(*field, pngCommentPrefix, std::strlen(pngCommentPrefix)) != 0 ||
            (type != G_TYPE_STRING && type != VIPS_TYPE_REF_STRING)) {
            continue;
        }
        std::string text = image.get_string(*field);
        if (needsInternationalText(text)) {
            taken.emplace_back(pngTextKey(*field), text);
            vips_image_remove(raw, *field);
        }
    }
    g_strfreev(fields);
    return taken;
}

}  // namespace

std::vector<PngText> fitMetadataTo(VImage& image, const std::string& saverKey) {
    fitIptc(image, saverKey);
    return saverKey == "png" ? takeInternationalText(image) : std::vector<PngText>{};
}
