/*
 * Edits metadata on the underlying VipsImage, so other VImage handles sharing it see the change:
 * IPTC is rewrapped or dropped according to the saver, and PNG text fields go only for "png".
 */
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
    // The image owns the blob, so it is removed only after its bytes were copied above; removing
    // it before the checks leaves no IPTC for "webp", say, or for unparsable records.
    vips_image_remove(raw, VIPS_META_IPTC_NAME);
    if (!records || (saverKey != "jpeg" && saverKey != "tiff")) {
        return;
    }
    std::string stored = saverKey == "jpeg" ? photoshopBlockOf(*records) : tiffIptcOf(*records);
    vips_image_set_blob_copy(raw, VIPS_META_IPTC_NAME, stored.data(), stored.size());
}

// libvips names a PNG text field "png-comment-N-KEY".
void removePngText(VImage& image) {
    VipsImage* raw = image.get_image();
    // The list holds its own copies of the names, so removing fields during the walk does not
    // disturb it.
    char** fields = vips_image_get_fields(raw);
    for (char** field = fields; *field != nullptr; ++field) {
        if (std::strncmp(*field, pngCommentPrefix, std::strlen(pngCommentPrefix)) == 0) {
            vips_image_remove(raw, *field);
        }
    }
    g_strfreev(fields);
}

}  // namespace

void fitMetadataTo(VImage& image, const std::string& saverKey) {
    fitIptc(image, saverKey);
    if (saverKey == "png") {
        removePngText(image);
    }
}
