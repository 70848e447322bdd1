#!/bin/bash
# Makes the hostile and unlucky inputs of HostileInputTest in the folder given: small files
# whose headers declare huge images, XMP packets with long runs of spaces and digits, a plain
# PPM far larger than its bytes, a TIFF of many tiny pages, an SVG whose filter takes far more
# memory than its size says, and ordinary images to run out of memory or disk on. Everything is made from ImageMagick's and libvips's output by patching
# header fields in place, so no binary file needs to be kept.
set -eu
cd "$1"

# Writes the printf-escaped bytes over the file at the offset.
patchBytes() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# The offset of the first match of the byte pattern (grep -P escapes).
offsetOf() { LC_ALL=C grep -obUaP "$2" "$1" | head -1 | cut -d: -f1; }
run() { head -c "$1" /dev/zero | tr '\0' "$2"; }

# Orientation 6 (a quarter turn) in EXIF, and an XMP packet with long runs of digits and of
# spaces around its value: 20 000 each in a JPEG, whose XMP segment holds at most 64 KiB,
# 300 000 each in a PNG and a TIFF.
xmpWithRuns() {
    printf '<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'\
'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description '\
'rdf:about="" xmlns:tiff="http://ns.adobe.com/tiff/1.0/" xmlns:v="urn:v" v:n="%s">'\
'<tiff:Orientation>%s6%s</tiff:Orientation></rdf:Description></rdf:RDF></x:xmpmeta>'\
'<?xpacket end="w"?>' "$(run "$1" 7)" "$(run "$1" ' ')" "$(run "$1" ' ')"
}
for suffix in jpg png tif; do
    xmpWithRuns "$([ $suffix = jpg ] && echo 20000 || echo 300000)" >long-runs.xmp
    convert -size 64x48 gradient:red-blue "long-runs-xmp.$suffix"
    exiftool -q -m -overwrite_original -n "-xmp<=long-runs.xmp" -IFD0:Orientation=6 \
        "long-runs-xmp.$suffix"
done
rm long-runs.xmp

# 16x16 JPEGs whose frame headers are made to declare 20000x20000 pixels.
convert -size 16x16 xc:red -interlace Plane declares-20000-progressive.jpg
convert -size 16x16 xc:red declares-20000-baseline.jpg
at=$(offsetOf declares-20000-progressive.jpg '\xff\xc2')
patchBytes declares-20000-progressive.jpg $((at + 5)) '\x4e\x20\x4e\x20'
at=$(offsetOf declares-20000-baseline.jpg '\xff\xc0')
patchBytes declares-20000-baseline.jpg $((at + 5)) '\x4e\x20\x4e\x20'

# Two 1x1 frames on a canvas made 16383x16383, the largest WebP allows.
convert -size 1x1 xc:red xc:blue -loop 0 two-frames.gif
vips copy 'two-frames.gif[n=-1]' canvas-16383.webp
patchBytes canvas-16383.webp 24 '\xfe\x3f\x00\xfe\x3f\x00'
rm two-frames.gif

# A JPEG XL whose modular tree is garbled: libjxl prints its own lines about it.
convert -size 256x256 gradient:red-blue garbled-source.png
vips copy garbled-source.png garbled.jxl
patchBytes garbled.jxl 40 '\x00\x13\x77\x55'
rm garbled-source.png

# A plain PPM that declares 32767x32767 pixels and holds 4500 samples.
{ printf 'P3\n32767 32767\n255\n'; yes 0 | head -c 9000; } >declares-32767.ppm

# An SVG of 227 bytes whose blur filter makes its renderer hold some 350 MB.
printf '<svg xmlns="http://www.w3.org/2000/svg" width="2500" height="2500"><filter id="f" x="0" '\
'y="0" width="1" height="1"><feGaussianBlur stdDeviation="20"/></filter><rect width="100%%" '\
'height="100%%" fill="red" filter="url(#f)"/></svg>' >blur-filter.svg
# The same drawing behind a comment longer than the kilobyte libvips looks for "<svg" in,
# under a PNG's name: ImageMagick would render it.
{ printf '<?xml version="1.0"?>\n<!-- %02000d -->\n' 0; cat blur-filter.svg; } >commented-svg.png
# A PostScript drawing, which only ImageMagick would render, through Ghostscript.
printf '%%!PS-Adobe-3.0\n%%%%BoundingBox: 0 0 8000 8000\nnewpath 0 0 moveto 8000 8000 lineto stroke showpage\n' >drawing.ps

# Real photographs' sizes, progressive, and a random image no codec can shrink.
convert -size 4000x3000 gradient:red-blue -interlace Plane -quality 90 progressive-4000.jpg
convert -size 8000x6000 gradient:red-blue -interlace Plane -quality 90 progressive-8000.jpg
convert -seed 7 -size 1000x1000 xc: +noise Random random-1000.png
convert -size 3000x2000 gradient:red-blue -seed 3 -attenuate 0.2 +noise Gaussian noisy-3000.png

# 1000, 4000 and 10000 pages of 2x2 pixels in TIFF, and 4000 frames in a GIF.
for pages in 1000 4000 10000; do
    vips black "strip-$pages.v" 2 $((2 * pages)) --bands 3
    vips tiffsave "strip-$pages.v" "pages-$pages.tif" --page-height 2
done
vips copy strip-4000.v 'pages-4000.gif[page-height=2]'
rm strip-*.v
