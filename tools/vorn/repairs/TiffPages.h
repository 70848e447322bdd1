// A TIFF of many pages read in time that grows with its pages, not with their square. libvips
// 8.14 finds a TIFF page by walking the directories from the first, for its header and again
// for its pixels, so reading every page takes time that grows with the square of the pages:
// 4000 pages of 2x2 pixels take 24 s, 10,000 some minutes. Here the chain of directories is
// walked once, and each page is handed to libvips's own TIFF loader as a file of one page: the
// same bytes, but the header points at that page's directory and the directory's link to the
// next one is cut. So every TIFF form libvips reads (strips or tiles, planes, BigTIFF, any
// compression or depth) is read the same way; the pages are stacked into one image as libvips
// stacks them, each loaded only when its rows are wanted. The bytes come from outside: the walk
// is bounds-checked and ends at a loop.
// Unneeded once `vips copy 'pages-10000.tif[n=-1]' x.v` takes about ten times as long as
// `vips copy 'pages-1000.tif[n=-1]' x.v` (with libvips 8.14 it takes over a hundred times).
#pragma once

#include <vips/vips8>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "repairs/StoredForm.h"

// More pages than this are read page by page; fewer cost libvips's own reading little.
constexpr int pagesReadOneByOne = 256;

class TiffPages {
public:
    // The pages of the TIFF that readAt reads, fileBytes long, whose header the stored form
    // describes; keepAlive holds what readAt reads (a file's descriptor, a stream's memory).
    TiffPages(ReadAt readAt, uint64_t fileBytes, const StoredForm& form,
              std::shared_ptr<void> keepAlive);

    int count() const { return int(pages_.size()); }
    // The chain of directories ends in a loop, or holds more pages than any file does.
    bool endless() const { return endless_; }
    // Not every page is stored in the first one's compression (tiffcp joins such files); libvips
    // 8.14 refuses to read them together.
    bool compressionsDiffer() const { return compressionsDiffer_; }

    // Page `page` (from 0) through libvips's TIFF loader, damage failing; throws vips::VError
    // when libvips cannot read it.
    vips::VImage load(int page, VipsAccess access) const;

    // Reads up to length bytes at offset of the page's file of one page into buffer.
    size_t readPageFile(int page, uint64_t offset, uint8_t* buffer, size_t length) const;
    uint64_t fileBytes() const { return fileBytes_; }

private:
    struct Page {
        uint64_t directory;  // where its directory lies
        uint64_t nextField;  // where that directory holds the next one's offset
    };
    ReadAt readAt_;
    uint64_t fileBytes_;
    bool bigEndian_ = false;
    int offsetBytes_;
    std::vector<Page> pages_;
    bool endless_ = false;
    bool compressionsDiffer_ = false;
    std::shared_ptr<void> keepAlive_;
};

// Every page stacked top to bottom, with the first page's header and metadata, page-height and
// n-pages set, as libvips's loader gives a file of many pages; each page is read only when its
// rows are wanted, and one whose size, depth or channels differ from the first's fails there.
// The first page's header is read at once: throws vips::VError when it cannot be.
vips::VImage stackedPages(std::shared_ptr<const TiffPages> pages);

// What sets a page apart from the first: "size", "bit depth" or "number of channels"; none when
// it has the first one's layout.
std::optional<std::string> layoutDifference(const vips::VImage& page, const vips::VImage& first);

// The same for the first page of the file that differs; reads every page's header.
std::optional<std::string> pageLayoutDifference(const TiffPages& pages);

// The file's pages stacked, when it is a TIFF of more than pagesReadOneByOne pages; else none.
std::optional<vips::VImage> manyTiffPagesOf(const std::string& file);

// The bytes of a descriptor, which is closed when the last user goes.
std::shared_ptr<void> keptDescriptor(int descriptor);
