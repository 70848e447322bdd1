#include "batch/BatchPlan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "batch/FileList.h"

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

// The images of a folder, as paths relative to it, sorted: the regular files directly in it,
// or with recursive the whole tree below it. Hidden names are left out, as are the output
// folder's own files when it lies inside the tree.
std::vector<std::string> imagesIn(const std::string& folder, bool recursive,
                                  const std::string& skippedFolder) {
    std::vector<std::string> images;
    std::error_code
        error;  // of the listing itself; an entry that cannot be looked at is passed over
    auto visit = [&](const fs::directory_entry& entry) {
        std::string name = entry.path().filename().string();
        std::error_code entryError;
        if (name[0] != '.' && entry.is_regular_file(entryError) && looksLikeImage(name)) {
            images.push_back(entry.path().lexically_relative(folder).string());
        }
    };
    if (recursive) {
        for (auto it = fs::recursive_directory_iterator(folder, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::string name = it->path().filename().string();
            std::error_code entryError;
            if (it->is_directory(entryError) &&
                (name[0] == '.' || resolved(it->path().string()) == skippedFolder)) {
                it.disable_recursion_pending();
            } else {
                visit(*it);
            }
        }
    } else {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            visit(entry);
        }
    }
    if (error) {
        throw Failure{exitFileError, folder, "cannot be listed: " + error.message()};
    }
    std::sort(images.begin(), images.end());
    return images;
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

std::string outputFor(const BatchCommand& batch, const std::string& input,
                      const std::string& relativeName, const WriteSettings& write) {
    if (batch.inPlace) {
        return input;
    }
    return (fs::path(batch.outputFolder) / withSuffix(relativeName, write.suffix)).string();
}

void checkOutputs(const BatchCommand& batch, const std::vector<BatchFile>& files) {
    std::map<std::string, const BatchFile*> inputs, outputs;
    for (const BatchFile& file : files) {
        inputs.emplace(resolved(file.input), &file);
    }
    for (const BatchFile& file : files) {
        std::string output = resolved(file.output);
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
// refuses the batch before any file starts. Outputs vorn does not write fail on their own.
void checkOptionsFit(const std::vector<BatchFile>& files, const WriteSettings& write) {
    for (const BatchFile& file : files) {
        WriteSettings settings = write;
        settings.suffix = fs::path(file.output).extension().string();
        if (!writesSuffix(settings.suffix)) {
            continue;
        }
        if (std::optional<Failure> problem = optionProblem(settings, file.output)) {
            throw *problem;
        }
    }
}

}  // namespace

bool looksLikeImage(const std::string& name) {
    static const char* const suffixes[] = {".png",  ".tif", ".tiff", ".jpg",  ".jpeg", ".jpe",
                                           ".webp", ".gif", ".heic", ".heif", ".avif", ".jxl",
                                           ".jp2",  ".j2k", ".jpx",  ".ppm",  ".pgm",  ".pbm",
                                           ".pnm",  ".pfm", ".v"};
    std::string suffix = lowered(fs::path(name).extension().string());
    return std::find_if(std::begin(suffixes), std::end(suffixes),
                        [&](const char* known) { return suffix == known; }) != std::end(suffixes);
}

std::vector<BatchFile> planBatch(const BatchCommand& batch, const WriteSettings& write) {
    std::string outputFolder = batch.inPlace ? "" : resolved(batch.outputFolder);
    std::vector<BatchFile> files;
    for (const BatchInput& given : inputsOf(batch)) {
        const std::string& input = *given.path;
        if (!isFolder(input)) {
            std::string name = placeOf(given, false);
            files.push_back({input, outputFor(batch, input, name, write), name});
            continue;
        }
        for (const std::string& image : imagesIn(input, batch.recursive, outputFolder)) {
            std::string path = (fs::path(input) / image).string();
            std::string name = (fs::path(placeOf(given, true)) / image).string();
            files.push_back({path, outputFor(batch, path, name, write), name});
        }
    }
    if (files.empty()) {
        throw usage("mirror", std::string("no image files in the folders given") +
                                  (batch.recursive ? "" : " (--recursive looks below them)"));
    }
    checkOutputs(batch, files);
    checkOptionsFit(files, write);
    return files;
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
        throw Failure{exitFileError, folder, "cannot be made: " + error.message()};
    }
}
