/*
 * Passes questions, progress reports and failure causes between vorn and libvips's C interface.
 * Questions about operations go through one locked table of types, which also remembers names that
 * were not found, so libvips must be started before the first of them. Failure text is taken out
 * of libvips's error buffer, then searched for a cause worth showing; no match gives an empty
 * optional, and the caller words the message itself.
 */
#include "LibvipsGlue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "Failure.h"

namespace {

void onEval(VipsImage*, VipsProgress* progress, void* report) {
    (*static_cast<const std::function<void(int)>*>(report))(progress->percent);
}

// The type of an operation named by its nickname or its type name; 0 for none. libvips finds a
// nickname by walking every operation class, some 170,000 instructions a time, and the types
// do not change once libvips has started, so each name is looked up once.
GType operationType(const std::string& operation) {
    static std::mutex guard;  // the read-back's thread asks too
    static std::map<std::string, GType> found;
    std::lock_guard<std::mutex> lock(guard);
    auto known = found.find(operation);
    if (known != found.end()) {
        return known->second;
    }
    GType type = g_type_from_name(operation.c_str());
    // A nickname such as "pngload" is no registered type name, so it yields 0 here and is searched
    // for below.
    if (type == 0 || !g_type_is_a(type, VIPS_TYPE_OPERATION)) {
        type = vips_type_find("VipsOperation", operation.c_str());
    }
    return found.emplace(operation, type).first->second;
}

}  // namespace

bool startLibvips(const char* programName) {
    if (VIPS_INIT(programName) != 0) {
        return false;
    }
    vips_cache_set_max(0);
    return true;
}

bool operationHas(const std::string& operation, const char* property) {
    GType type = operationType(operation);
    if (type == 0) {
        return false;
    }
    // Properties are installed when the class is initialised, so a reference is taken before
    // asking and given back after.
    gpointer typeClass = g_type_class_ref(type);
    bool found = g_object_class_find_property(G_OBJECT_CLASS(typeClass), property) != nullptr;
    g_type_class_unref(typeClass);
    return found;
}

std::string nicknameOf(const std::string& operation) {
    GType type = operationType(operation);
    return type == 0 ? operation : vips_nickname_find(type);
}

void reportProgress(const vips::VImage& image, const std::function<void(int percent)>* report) {
    // Without this libvips emits no "eval" signal, and the handler connected next would stay
    // silent.
    vips_image_set_progress(image.get_image(), TRUE);
    g_signal_connect(image.get_image(), "eval", G_CALLBACK(onEval),
                     const_cast<std::function<void(int)>*>(report));
}

std::string blobField(const vips::VImage& image, const char* field) {
    if (image.is_null() || vips_image_get_typeof(image.get_image(), field) == 0) {
        return "";
    }
    const void* data = nullptr;
    size_t length = 0;
    // Fails when the field exists but is no blob; the error is cleared so that it cannot colour a
    // later failure's cause.
    if (vips_image_get_blob(image.get_image(), field, &data, &length) != 0) {
        vips_error_clear();
        return "";
    }
    // Copied by length, so zero bytes inside the blob survive.
    return std::string(static_cast<const char*>(data), length);
}

std::optional<std::string> plainCauseOfLibvipsFailure() {
    std::string text = vips_error_buffer();
    vips_error_clear();
    return plainCauseOf(text);
}

std::optional<std::string> plainCauseOf(const std::string& text) {
    // A thread that cannot be made is the same shortage: its stack is memory too. libjpeg
    // says "Insufficient memory".
    if (text.find("out of memory") != std::string::npos ||
        text.find("Insufficient memory") != std::string::npos ||
        text.find(std::strerror(ENOMEM)) != std::string::npos ||
        text.find("Error creating thread") != std::string::npos) {
        return std::string(notEnoughMemory);
    }
    const std::string systemWords = "unix error: ";
    size_t at = text.find(systemWords);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    at += systemWords.size();
    // With no newline, npos - at still exceeds what is left, so substr runs to the end of the
    // text.
    std::string cause = text.substr(at, text.find('\n', at) - at);
    if (cause == std::strerror(ENOSPC)) {
        return std::string("the disk is full");
    }
    return cause;
}

std::string sampleFormatWords(VipsBandFormat format) {
    switch (format) {
        case VIPS_FORMAT_UCHAR:
            return "8-bit";
        case VIPS_FORMAT_USHORT:
            return "16-bit";
        case VIPS_FORMAT_CHAR:
            return "signed 8-bit";
        case VIPS_FORMAT_SHORT:
            return "signed 16-bit";
        case VIPS_FORMAT_UINT:
        case VIPS_FORMAT_INT:
            return "32-bit integer";
        case VIPS_FORMAT_FLOAT:
        case VIPS_FORMAT_DOUBLE:
            return "floating-point";
        default:
            return "complex-valued";
    }
}

void useThreadsForPages(uint64_t pagePixels) {
    static const int libvipsThreads = vips_concurrency_get();  // before any run set its own
    constexpr uint64_t pixelsPerThread = uint64_t(1) << 20;
    // Division rounds down: 500,000 pixels give 0, raised to 1; 6000 x 4000 give 22, which the
    // next line cuts to 8 where libvips's own number is 8.
    uint64_t wanted = std::max<uint64_t>(1, pagePixels / pixelsPerThread);
    vips_concurrency_set(int(std::min<uint64_t>(wanted, uint64_t(libvipsThreads))));
}
