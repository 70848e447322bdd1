/*
 * Presents a many-page TIFF as one tall image by having libvips load each page as though it were
 * the only one in the file. The TiffPages constructor walks the chain of directories once and
 * notes where each lies and where its link to the next is. Reads made for a page then have those
 * few bytes replaced on the way through, and the file itself stays untouched. The stacked image
 * loads pages as rows are asked for, keeping one open per reading state. It owns the Stack, which
 * shares the TiffPages, which in turn holds whatever keeps the file open.
 */
#include "repairs/TiffPages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "repairs/TiffReader.h"

using vips::VImage;

namespace {

// Far more than any file holds: the walk ends there, as at a loop.
constexpr size_t mostPages = size_t(1) << 22;

// What one page's source reads: the page's file, and where the loader has got to in it.
struct PageView {
    // Borrowed, not owned: the TiffPages must outlive every loaded page that still has pixels to
    // read.
    const TiffPages* pages;
    int page;
    uint64_t position = 0;
};

gint64 readView(VipsSourceCustom*, void* buffer, gint64 length, void* data) {
    PageView& view = *static_cast<PageView*>(data);
    size_t got = view.pages->readPageFile(view.page, view.position, static_cast<uint8_t*>(buffer),
                                          size_t(std::max<gint64>(length, 0)));
    view.position += got;
    return gint64(got);
}

gint64 seekView(VipsSourceCustom*, gint64 offset, int whence, void* data) {
    PageView& view = *static_cast<PageView*>(data);
    gint64 base = whence == SEEK_CUR   ? gint64(view.position)
                  : whence == SEEK_END ? gint64(view.pages->fileBytes())
                                       : 0;
    // A seek before the start is refused and leaves the position as it was; one past the end is
    // accepted.
    if (base + offset < 0) {
        return -1;
    }
    view.position = uint64_t(base + offset);
    return gint64(view.position);
}

void freeView(void* data, GClosure*) { delete static_cast<PageView*>(data); }

// Writes value over the bytes of [at, at + bytes) that fall in [offset, offset + length).
void overlay(uint8_t* buffer, uint64_t offset, size_t length, uint64_t at, int bytes,
             uint64_t value, bool bigEndian) {
    // Goes byte by byte because a read may cover only part of the field. With a 4-byte field at 4
    // and a read starting at 6, only the field's bytes 2 and 3 are written, to buffer[0] and
    // buffer[1].
    for (int i = 0; i < bytes; ++i) {
        uint64_t where = at + uint64_t(i);
        if (where >= offset && where < offset + length) {
            int shift = 8 * (bigEndian ? bytes - 1 - i : i);
            buffer[where - offset] = uint8_t(value >> shift);
        }
    }
}

// The stack's state in one thread: the page it reads now.
struct PageReading {
    // -1 while no page is open; otherwise region belongs to this page.
    int page = -1;
    VImage image;
    VipsRegion* region = nullptr;
};

// Shared by all reading states and not changed once reading starts; first is the layout every
// other page must match.
struct Stack {
    std::shared_ptr<const TiffPages> pages;
    VImage first;
};

void* startReading(VipsImage*, void*, void*) { return new PageReading; }

int stopReading(void* reading, void*, void*) {
    PageReading* state = static_cast<PageReading*>(reading);
    VIPS_UNREF(state->region);
    delete state;
    return 0;
}

// Makes page the one state reads; false, with libvips's error set, when it cannot be read so.
bool turnTo(PageReading& state, const Stack& stack, int page) {
    if (state.page == page) {
        return true;
    }
    // The old page is given up before the new one is tried, so after a failure the state claims no
    // page and the next call loads afresh.
    VIPS_UNREF(state.region);
    state.page = -1;
    try {
        state.image = stack.pages->load(page, VIPS_ACCESS_SEQUENTIAL);
    } catch (const vips::VError&) {
        return false;
    }
    // readRows copies rows sized by the output's own width and pixel size, so a page of another
    // layout must not get as far as a region.
    if (std::optional<std::string> difference = layoutDifference(state.image, stack.first)) {
        vips_error("tiffpages", "page %d differs from the first in its %s", page + 1,
                   difference->c_str());
        return false;
    }
    state.region = vips_region_new(state.image.get_image());
    state.page = page;
    return true;
}

int readRows(VipsRegion* out, void* reading, void* stackData, void*, gboolean*) {
    PageReading& state = *static_cast<PageReading*>(reading);
    const Stack& stack = *static_cast<Stack*>(stackData);
    const VipsRect& wanted = out->valid;
    int pageHeight = stack.first.height();
    size_t rowBytes = size_t(VIPS_IMAGE_SIZEOF_PEL(out->im)) * size_t(wanted.width);
    // One request may span several pages. With pages of 100 rows, a request for rows 95 to 214
    // takes 5 rows from page 0, 100 from page 1 and 15 from page 2, each at the page's own row
    // numbers.
    for (int y = wanted.top; y < VIPS_RECT_BOTTOM(&wanted);) {
        int page = y / pageHeight;
        int rows = std::min(VIPS_RECT_BOTTOM(&wanted), (page + 1) * pageHeight) - y;
        VipsRect part = {wanted.left, y - page * pageHeight, wanted.width, rows};
        if (!turnTo(state, stack, page) || vips_region_prepare(state.region, &part) != 0) {
            return -1;
        }
        for (int row = 0; row < rows; ++row) {
            std::memcpy(VIPS_REGION_ADDR(out, wanted.left, y + row),
                        VIPS_REGION_ADDR(state.region, wanted.left, part.top + row), rowBytes);
        }
        y += rows;
    }
    return 0;
}

void freeStack(void* stack) { delete static_cast<Stack*>(stack); }

// The Compression tag's value in the directory of so many entries; 0 where it has none.
uint64_t compressionOf(const TiffReader& tiff, const TiffLayout& layout, uint64_t directory,
                       uint64_t entries) {
    constexpr uint64_t mostEntriesRead = 4096;
    for (uint64_t i = 0; i < entries && i < mostEntriesRead; ++i) {
        TiffEntry entry;
        uint64_t value = 0;
        // An entry that cannot be read is passed over and does not end the search.
        if (tiff.entry(layout, layout.entryAt(directory, i), &entry) &&
            entry.tag == compressionTag && tiff.value(entry, 0, &value)) {
            return value;
        }
    }
    return 0;
}

}  // namespace

TiffPages::TiffPages(ReadAt readAt, uint64_t fileBytes, const StoredForm& form,
                     std::shared_ptr<void> keepAlive)
    : readAt_(std::move(readAt)),
      fileBytes_(fileBytes),
      offsetBytes_(form.bigTiff ? 8 : 4),
      keepAlive_(std::move(keepAlive)) {
    uint8_t order = 0;
    bigEndian_ = readAt_(0, &order, 1) == 1 && order == 'M';
    TiffReader tiff(readAt_, bigEndian_);
    TiffLayout layout(form.bigTiff);
    uint64_t directory = 0, entries = 0;
    std::unordered_set<uint64_t> seen;
    if (!tiff.number(layout.firstDirectoryField(), layout.offsetBytes, &directory)) {
        return;
    }
    while (directory != 0 && tiff.number(directory, layout.countBytes, &entries)) {
        // A directory met twice means the chain loops. The pages found so far stay listed, and
        // endless_ records that the chain had no proper end.
        if (pages_.size() == mostPages || !seen.insert(directory).second) {
            endless_ = true;
            return;
        }
        // The link to the next directory lies straight after the last entry, where an entry
        // numbered entries would begin.
        uint64_t nextField = layout.entryAt(directory, entries);
        pages_.push_back(Page{directory, nextField});
        // Once one page differs from the form's compression the answer stands, and later
        // directories are not searched for the tag.
        compressionsDiffer_ =
            compressionsDiffer_ ||
            compressionOf(tiff, layout, directory, entries) != uint64_t(form.tiffCompression);
        if (!tiff.number(nextField, layout.offsetBytes, &directory)) {
            break;
        }
    }
}

size_t TiffPages::readPageFile(int page, uint64_t offset, uint8_t* buffer, size_t length) const {
    size_t got = readAt_(offset, buffer, length);
    const Page& one = pages_[size_t(page)];
    // The header's link to the first directory is at byte 4 and 4 bytes wide in classic TIFF, at
    // byte 8 and 8 wide in BigTIFF, so offsetBytes_ serves as both position and width.
    overlay(buffer, offset, got, uint64_t(offsetBytes_), offsetBytes_, one.directory, bigEndian_);
    // A next link of 0 ends the chain, so the loader sees a file of one page.
    overlay(buffer, offset, got, one.nextField, offsetBytes_, 0, bigEndian_);
    return got;
}

VImage TiffPages::load(int page, VipsAccess access) const {
    VipsSourceCustom* custom = vips_source_custom_new();
    PageView* view = new PageView{this, page};
    // Only the read handler is given freeView: both handlers share the view, and freeing it with
    // each would delete it twice.
    g_signal_connect_data(custom, "read", G_CALLBACK(readView), view, freeView, GConnectFlags(0));
    g_signal_connect(custom, "seek", G_CALLBACK(seekView), view);
    vips::VSource source(VIPS_SOURCE(custom));  // takes the reference
    // No page number is passed: the loader takes the first page, which readPageFile has made the
    // wanted one.
    return VImage::tiffload_source(
        source, VImage::option()->set("access", access)->set("fail_on", VIPS_FAIL_ON_ERROR));
}

VImage stackedPages(std::shared_ptr<const TiffPages> pages) {
    Stack* stack = new Stack{pages, VImage()};
    try {
        stack->first = pages->load(0, VIPS_ACCESS_SEQUENTIAL);
    } catch (const vips::VError&) {
        delete stack;
        throw;
    }
    VipsImage* first = stack->first.get_image();
    VipsImage* out = vips_image_new();
    // From here the stack is freed with out, so the throws below need no delete; the catch above
    // covers the time before.
    g_object_set_data_full(G_OBJECT(out), "vorn-tiff-pages", stack, freeStack);
    VImage stacked(out);  // takes the reference
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, first, nullptr) != 0) {
        throw vips::VError();
    }
    // Set after the pipeline call, which copies the first page's header with its height, and
    // before generation is set up. Three pages of 1000 rows give 3000.
    out->Ysize = first->Ysize * pages->count();
    vips_image_set_int(out, VIPS_META_PAGE_HEIGHT, first->Ysize);
    vips_image_set_int(out, VIPS_META_N_PAGES, pages->count());
    // The pages are read one after the other: more threads only wait on each other.
    vips_image_set_int(out, VIPS_META_CONCURRENCY, 1);
    // This only registers the callbacks; rows are read when something asks the image for them.
    if (vips_image_generate(out, startReading, readRows, stopReading, stack, nullptr) != 0) {
        throw vips::VError();
    }
    return stacked;
}

// Gives the first difference found as words that fit the message in turnTo, or nothing when the
// layouts match.
std::optional<std::string> layoutDifference(const VImage& page, const VImage& first) {
    if (page.width() != first.width() || page.height() != first.height()) {
        return std::string("size");
    }
    if (page.format() != first.format()) {
        return std::string("bit depth");
    }
    if (page.bands() != first.bands()) {
        return std::string("number of channels");
    }
    return std::nullopt;
}

// Compares headers only, since libvips decodes no pixels on opening a page, and stops at the first
// page that differs.
std::optional<std::string> pageLayoutDifference(const TiffPages& pages) {
    VImage first = pages.load(0, VIPS_ACCESS_SEQUENTIAL);
    for (int page = 1; page < pages.count(); ++page) {
        if (std::optional<std::string> difference =
                layoutDifference(pages.load(page, VIPS_ACCESS_SEQUENTIAL), first)) {
            return difference;
        }
    }
    return std::nullopt;
}

// Gives nothing for a file that cannot be opened, is not a TIFF or has no more than
// pagesReadOneByOne pages; throws VError when the first page does not load.
std::optional<VImage> manyTiffPagesOf(const std::string& file) {
    int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status = {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0) {
        close(descriptor);
        return std::nullopt;
    }
    // From here the descriptor closes with its last holder: on the early returns below that is
    // this function, otherwise the TiffPages behind the image.
    std::shared_ptr<void> kept = keptDescriptor(descriptor);
    StoredForm form = storedFormOfFile(descriptor);
    if (!form.isTiff) {
        return std::nullopt;
    }
    auto pages = std::make_shared<const TiffPages>(readAtFile(descriptor), uint64_t(status.st_size),
                                                   form, kept);
    if (pages->count() <= pagesReadOneByOne) {
        return std::nullopt;
    }
    return stackedPages(pages);
}

std::shared_ptr<void> keptDescriptor(int descriptor) {
    return std::shared_ptr<void>(new int(descriptor), [](void* kept) {
        close(*static_cast<int*>(kept));
        delete static_cast<int*>(kept);
    });
}
