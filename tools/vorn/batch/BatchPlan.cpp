#include "batch/BatchPlan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <tuple>

#include "batch/FileList.h"
#include "cli/Messages.h"
#include "output/Writers.h"

namespace fs = std::filesystem;

namespace {

Failure usage(const std::string& subject, const std::string& what) {
    return Failure{exitUsage, subject, what};
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool isFolder(const std::string& path) {
    struct stat file = {};
    return stat(path.c_str(), &file) == 0 && S_ISDIR(file.st_mode);
}

// The path as the system resolves it, for telling whether two names are the same file.
std::string resolved(const std::string& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? fs::absolute(path).lexically_normal().string() : canonical.string();
}

// name with its extension replaced by suffix, or suffix added where it has none.
std::string withSuffix(const std::string& name, const std::string& suffix) {
    if (suffix.empty()) {
        return name;
    }
    return fs::path(name).replace_extension(suffix).string();
}

// What a folder holds, as paths relative to it, sorted: the images, told by their names, and
// the entries left out (files named otherwise, links to folders or to nothing). Folders are
// not named (--recursive takes them); hidden names are left out unnamed, as are the output
// folder's own files when it lies inside the tree.
// Why an entry of a folder is not taken, in the order the left-out line names them.
enum class LeftOut { notNamedAsImage, link, notAFile, folder };

struct FolderEntries {
    std::vector<std::string> images;
    std::map<LeftOut, std::vector<std::string>> leftOut;
};

FolderEntries entriesOf(const std::string& folder, bool recursive,
                        const std::string& skippedFolder) {
    FolderEntries entries;
    std::error_code
        error;  // of the listing itself; an entry that cannot be looked at is passed over
    auto visit = [&](const fs::directory_entry& entry) {
        std::string name = entry.path().filename().string();
        std::string relative = entry.path().lexically_relative(folder).string();
        std::error_code entryError;
        if (name[0] == '.') {
            return;
        }
        bool file = entry.is_regular_file(entryError);
        if (file && looksLikeImage(name)) {
            entries.images.push_back(relative);
        } else if (entry.is_symlink(entryError)) {
            entries.leftOut[LeftOut::link].push_back(relative);
        } else {
            entries.leftOut[file ? LeftOut::notNamedAsImage : LeftOut::notAFile].push_back(
                relative);
        }
    };
    if (recursive) {
        for (auto it = fs::recursive_directory_iterator(folder, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::string name = it->path().filename().string();
            std::error_code entryError;
            bool linked = it->is_symlink(entryError);
            if (!linked && it->is_directory(entryError)) {
                if (name[0] == '.' || resolved(it->path().string()) == skippedFolder) {
                    it.disable_recursion_pending();
                }
            } else {
                visit(*it);
            }
        }
    } else {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            std::error_code entryError;
            std::string name = entry.path().filename().string();
            if (entry.is_symlink(entryError) || !entry.is_directory(entryError)) {
                visit(entry);
            } else if (name[0] != '.') {
                entries.leftOut[LeftOut::folder].push_back(name);
            }
        }
    }
    if (error) {
        throw usage(folder, "cannot be listed: " + error.message());
    }
    std::sort(entries.images.begin(), entries.images.end());
    for (auto& [reason, names] : entries.leftOut) {
        std::sort(names.begin(), names.end());
    }
    return entries;
}

// "a.txt, b.doc" and at most a few more names.
std::string namesShown(const std::vector<std::string>& names) {
    constexpr size_t mostShown = 8;
    std::string listed;
    for (size_t i = 0; i < names.size() && i < mostShown; ++i) {
        listed += (i == 0 ? "" : ", ") + names[i];
    }
    if (names.size() > mostShown) {
        listed += " and " + std::to_string(names.size() - mostShown) + " more";
    }
    return listed;
}

// "vorn: FOLDER: left out, not named as images vorn reads: a.txt, b.doc; links, which a batch
// does not follow: c.png", each reason with its names.
std::string leftOutLine(const std::string& folder,
                        const std::map<LeftOut, std::vector<std::string>>& leftOut) {
    static const std::map<LeftOut, const char*> words = {
        {LeftOut::notNamedAsImage, "not named as images vorn reads"},
        {LeftOut::link, "symbolic links to nothing or to a folder"},
        {LeftOut::notAFile, "not regular files"},
        {LeftOut::folder, "folders, which only --recursive looks into"},
    };
    std::string line = "left out";
    for (const auto& [reason, names] : leftOut) {
        line += (line == "left out" ? ", " : "; ") + std::string(words.at(reason)) + ": " +
                namesShown(names);
    }
    return oneLineMessage(folder, line);
}

struct BatchInput {
    const std::string* path;
    bool listed;  // read from --files-from
};

// The command line's inputs, then the list's.
std::vector<BatchInput> inputsOf(const BatchCommand& batch) {
    std::vector<BatchInput> inputs;
    for (const std::string& input : batch.inputs) {
        inputs.push_back({&input, false});
    }
    for (const std::string& input : batch.listedInputs) {
        inputs.push_back({&input, true});
    }
    return inputs;
}

// Where an input's mirror goes below the output folder: a file named on the command line
// under its own name and a folder's images under their names in it, as cp places them; a
// listed name keeps its folders (FileList.h).
std::string placeOf(const BatchInput& input, bool folder) {
    if (input.listed) {
        return placeOfListedName(*input.path);
    }
    return folder ? "" : fs::path(*input.path).filename().string();
}

// The file at place in the batch, its output relativeName below root: with --in-place the input
// itself, below the folder it was found in; else its place below the output folder, with
// --format's extension.
BatchFile fileFor(const BatchCommand& batch, const std::string& input, const std::string& root,
                  const std::string& relativeName, const std::string& place,
                  const WriteSettings& write) {
    fs::path name =
        batch.inPlace ? fs::path(relativeName) : fs::path(withSuffix(relativeName, write.suffix));
    BatchFile file;
    file.input = input;
    file.output = batch.inPlace ? input : (fs::path(batch.outputFolder) / name).string();
    file.root = root;
    file.outputFolder = name.parent_path().string();
    file.outputName = name.filename().string();
    file.place = place;
    return file;
}

// The folder an input given by itself lies in, as --in-place replaces it there.
std::string folderOfInput(const std::string& input) {
    std::string parent = fs::path(input).parent_path().string();
    return parent.empty() ? "." : parent;
}

// Refuses an output whose format vorn cannot tell or does not write, before any file starts.
void checkFormat(const BatchCommand& batch, const BatchFile& file, const WriteSettings& write) {
    std::string suffix =
        write.suffix.empty() ? fs::path(file.outputName).extension().string() : write.suffix;
    if (writesSuffix(suffix)) {
        return;
    }
    if (suffix.empty()) {
        throw usage(file.output, "cannot tell the format of " + file.output +
                                     " from its name: use an extension such as .png, .tif or "
                                     ".jpg, or --format");
    }
    throw usage(file.output,
                notWrittenWords(suffix) +
                    (batch.inPlace ? ", so it cannot be replaced in place: mirror it with "
                                     "--output-dir DIR --format F instead"
                                   : ": add --format with one it writes, such as --format png"));
}

// What a name leads to, so that two names of one file count as one whatever makes them so (a
// link, "..", a folder mounted twice): the file by its device and inode where it exists, else
// the nearest folder on its way that exists and the names below it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string rest;

    bool operator<(const FileIdentity& other) const {
        return std::tie(device, inode, rest) < std::tie(other.device, other.inode, other.rest);
    }
    bool operator==(const FileIdentity& other) const {
        return std::tie(device, inode, rest) == std::tie(other.device, other.inode, other.rest);
    }
};

FileIdentity identityOf(const std::string& path) {
    fs::path existing = fs::absolute(path).lexically_normal();
    if (!existing.has_filename()) {  // "out/"
        existing = existing.parent_path();
    }
    fs::path rest;
    struct stat found = {};
    while (stat(existing.c_str(), &found) != 0 && existing.has_relative_path()) {
        rest = existing.filename() / rest;
        existing = existing.parent_path();
    }
    return FileIdentity{found.st_dev, found.st_ino, rest.string()};
}

void checkOutputs(const BatchCommand& batch, const std::vector<BatchFile>& files) {
    std::map<FileIdentity, const BatchFile*> inputs, outputs;
    for (const BatchFile& file : files) {
        inputs.emplace(identityOf(file.input), &file);
    }
    for (const BatchFile& file : files) {
        FileIdentity output = identityOf(file.output);
        auto [earlier, isNew] = outputs.emplace(output, &file);
        if (!isNew) {
            throw usage(file.output, "would be written twice, from " + earlier->second->input +
                                         " and from " + file.input +
                                         ": give them different names or folders");
        }
        auto input = inputs.find(output);
        if (!batch.inPlace && input != inputs.end()) {
            throw usage(file.output, "is the input " + input->second->input +
                                         ": add --in-place to replace the inputs, or choose "
                                         "another --output-dir");
        }
    }
}

// The same rule for options as a single file's: an option an output's format cannot honour
// refuses the batch before any file starts.
void checkOptionsFit(const BatchFile& file, const WriteSettings& write) {
    WriteSettings settings = write;
    settings.suffix = fs::path(file.outputName).extension().string();
    if (std::optional<Failure> problem = optionProblem(settings, file.output)) {
        throw *problem;
    }
}

}  // namespace

bool looksLikeImage(const std::string& name) {
    // What libvips reads, and what vorn reads through ImageMagick (BMP, TGA, PAM); not the
    // drawings (SVG), which vorn refuses to render.
    static const char* const suffixes[] = {
        ".png",  ".tif",  ".tiff", ".jpg", ".jpeg", ".jpe", ".jfif", ".jif", ".webp", ".gif",
        ".heic", ".heif", ".avif", ".jxl", ".jp2",  ".j2k", ".jpx",  ".j2c", ".ppm",  ".pgm",
        ".pbm",  ".pnm",  ".pam",  ".pfm", ".bmp",  ".dib", ".tga",  ".v",   ".vips"};
    std::string suffix = lowered(fs::path(name).extension().string());
    return std::find_if(std::begin(suffixes), std::end(suffixes),
                        [&](const char* known) { return suffix == known; }) != std::end(suffixes);
}

PlannedBatch planBatch(const BatchCommand& batch, const WriteSettings& write) {
    std::string outputFolder = batch.inPlace ? "" : resolved(batch.outputFolder);
    PlannedBatch planned;
    std::map<LeftOut, std::vector<std::string>> listedLeftOut;
    for (const BatchInput& given : inputsOf(batch)) {
        const std::string& input = *given.path;
        // A list names whatever a search found, as a folder holds it: what is not named as an
        // image is left out and named, as a folder's other files are, unless --format says what
        // every file is to become.
        if (given.listed && write.suffix.empty() && !isFolder(input) && !looksLikeImage(input)) {
            listedLeftOut[LeftOut::notNamedAsImage].push_back(input);
            planned.listedLeftOut.push_back({input, "", "", "", "", placeOf(given, false)});
            continue;
        }
        if (!isFolder(input)) {
            std::string place = placeOf(given, false);
            std::string name = fs::path(input).filename().string();
            planned.files.push_back(
                batch.inPlace ? fileFor(batch, input, folderOfInput(input), name, place, write)
                              : fileFor(batch, input, batch.outputFolder, place, place, write));
            continue;
        }
        FolderEntries entries = entriesOf(input, batch.recursive, outputFolder);
        fs::path folderPlace = placeOf(given, true);
        for (const std::string& image : entries.images) {
            std::string path = (fs::path(input) / image).string();
            std::string place = (folderPlace / image).string();
            planned.files.push_back(
                batch.inPlace ? fileFor(batch, path, input, image, place, write)
                              : fileFor(batch, path, batch.outputFolder, place, place, write));
        }
        if (!entries.leftOut.empty()) {
            planned.leftOut.push_back(leftOutLine(input, entries.leftOut));
        }
    }
    if (!listedLeftOut.empty()) {
        planned.leftOut.push_back(leftOutLine(listSubject(batch.fileList), listedLeftOut));
    }
    if (planned.files.empty() && !listedLeftOut.empty()) {
        throw Failure{exitUsage, listSubject(batch.fileList),
                      "names no image file, only names vorn does not read as images (" +
                          namesShown(listedLeftOut[LeftOut::notNamedAsImage]) +
                          "): give --format to take every name as an image"};
    }
    if (planned.files.empty()) {
        throw usage("mirror", std::string("no image files in the folders given") +
                                  (batch.recursive ? "" : " (--recursive looks below them)"));
    }
    checkOutputs(batch, planned.files);
    for (const BatchFile& file : planned.files) {
        checkFormat(batch, file, write);
        checkOptionsFit(file, write);
    }
    return planned;
}

void checkReportPlace(const BatchCommand& batch, const std::vector<BatchFile>& files) {
    const std::string& report = batch.reportFile;
    if (report.empty() || report == "-") {
        return;
    }
    FileIdentity place = identityOf(report);
    bool taken =
        batch.fileList != "" && batch.fileList != "-" && identityOf(batch.fileList) == place;
    for (const BatchFile& file : files) {
        taken = taken || identityOf(file.input) == place || identityOf(file.output) == place;
    }
    if (taken) {
        throw usage("--report", report +
                                    " is a file of the batch (an input, an output or the "
                                    "list): give the report a name of its own");
    }
    // A file there that holds anything but an earlier report is someone's: a photo named by a
    // wildcard that the shell put after --report.
    std::ifstream existing(report, std::ios::binary);
    char first = 0;
    if (existing.get(first) && first != '{') {
        throw usage("--report", report +
                                    " holds something other than a report: give the report "
                                    "a name of its own, or remove the file");
    }
}

void makeOutputFolder(const BatchCommand& batch) {
    const std::string& folder = batch.outputFolder;
    if (batch.inPlace || isFolder(folder)) {
        return;
    }
    struct stat existing = {};
    if (stat(folder.c_str(), &existing) == 0) {
        throw usage(folder, "is not a folder: --output-dir names the folder the mirrors go in");
    }
    fs::path normal = fs::path(folder).lexically_normal();
    if (!normal.has_filename()) {  // "out/"
        normal = normal.parent_path();
    }
    std::string parent = normal.parent_path().string();
    if (!batch.makeParents && !parent.empty() && !isFolder(parent)) {
        throw usage(folder, "cannot be made: its folder " + parent +
                                " does not exist (add --parents to make it too)");
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw usage(folder, "cannot be made: " + error.message());
    }
}
