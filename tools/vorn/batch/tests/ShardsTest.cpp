// --shard's parts of a batch, as planBatch and filesOfShard make them: for N from 1 to 7 the
// N parts are disjoint and together hold every file, and the part of a file depends on its
// place alone, not on the order in which the file system lists a folder (the same tree made in
// two orders) nor on the order of a list's names (the same names shuffled).
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "batch/BatchPlan.h"
#include "batch/Shards.h"
#include "testing/TestFiles.h"

namespace {

// The places of a small tree: files directly in it, in a folder, two folders down, with the
// names a data set holds (same file names in different folders) and awkward ones.
std::vector<std::string> treeNames() {
    std::vector<std::string> names = {"-x.png", "a b.png", "it's.jpg", "\xff\xfe.png"};
    for (const char* folder : {"", "cats/", "dogs/", "dogs/puppies/"}) {
        for (int i = 0; i < 12; ++i) {
            names.push_back(folder + std::to_string(1000 + i) + ".jpg");
        }
    }
    return names;
}

// The trees are made on tmpfs, which lists a folder newest first, so that the two orders of
// making give two orders of listing (ext4 lists by a hash of the names, whatever the order).
class ShardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/dev/shm/vorn-shards-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory = name;
    }
    void TearDown() override { std::filesystem::remove_all(directory); }
    std::string path(const std::string& name) const { return directory + "/" + name; }

    // The tree of empty image files under root, each file made in the order given.
    void makeTree(const std::string& root, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            std::filesystem::create_directories(
                std::filesystem::path(path(root + "/" + name)).parent_path());
            writeFile(path(root + "/" + name), "");
        }
    }
    std::vector<std::string> listingOf(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path(folder))) {
            names.push_back(entry.path().filename());
        }
        return names;
    }
    // Which part each file is in, by its name in the tree, for a batch of the given inputs.
    std::map<std::string, uint32_t> partsOf(BatchCommand batch, uint32_t count,
                                            const std::string& root) {
        batch.outputFolder = path("out");
        batch.recursive = true;
        std::vector<BatchFile> planned = planBatch(batch, WriteSettings()).files;
        std::map<std::string, uint32_t> parts;
        for (uint32_t index = 1; index <= count; ++index) {
            for (const BatchFile& file : filesOfShard(planned, {index, count})) {
                std::string name = file.input.substr(path(root).size() + 1);
                EXPECT_TRUE(parts.emplace(name, index).second)
                    << name << " is in part " << parts[name] << " and in part " << index << " of "
                    << count;
            }
        }
        EXPECT_EQ(parts.size(), planned.size()) << "every file in a part, for " << count;
        return parts;
    }

    std::string directory;
};

TEST_F(ShardsTest, PartsAreDisjointCoverTheBatchAndKeepToTheirFilesInAnyOrder) {
    std::vector<std::string> names = treeNames();
    makeTree("made-in-order", names);
    std::vector<std::string> reversed(names.rbegin(), names.rend());
    makeTree("made-in-reverse", reversed);
    ASSERT_NE(listingOf("made-in-order"), listingOf("made-in-reverse"))
        << "the file system lists the two folders alike: the test would show nothing";
    std::vector<std::string> listed;
    for (const std::string& name : names) {
        listed.push_back(path("made-in-order/" + name));
    }
    auto shuffled = [&](uint32_t seed) {
        std::vector<std::string> order = listed;
        std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        return order;
    };
    BatchCommand inOrder, inReverse, listInOrder, listShuffled, listShuffledAgain;
    inOrder.inputs = {path("made-in-order")};
    inReverse.inputs = {path("made-in-reverse")};
    listInOrder.listedInputs = listed;
    listShuffled.listedInputs = shuffled(1);
    listShuffledAgain.listedInputs = shuffled(2);
    ASSERT_NE(listShuffled.listedInputs, listed);
    const struct {
        const char* label;
        const BatchCommand& batch;
        const char* root;
        const BatchCommand& sameAs;  // the batch whose parts this one's must equal
    } cases[] = {
        {"a folder", inOrder, "made-in-order", inOrder},
        {"the same folder made in the reverse order", inReverse, "made-in-reverse", inOrder},
        {"a list", listInOrder, "made-in-order", listInOrder},
        {"the list shuffled", listShuffled, "made-in-order", listInOrder},
        {"the list shuffled again", listShuffledAgain, "made-in-order", listInOrder},
    };
    for (uint32_t count = 1; count <= 7; ++count) {
        for (const auto& c : cases) {
            std::map<std::string, uint32_t> parts = partsOf(c.batch, count, c.root);
            EXPECT_EQ(parts.size(), names.size()) << c.label << ", " << count << " parts";
            EXPECT_EQ(parts, partsOf(c.sameAs, count, "made-in-order"))
                << c.label << ", " << count << " parts";
        }
    }
}

TEST_F(ShardsTest, AFilesPartIsFixedForGood) {
    // Jobs in progress rely on it: a different hash would move files between the parts of a
    // job resumed with a newer vorn. Values from an independent implementation of FNV-1a and
    // MurmurHash3's 64-bit finalizer (Python).
    const struct {
        const char* place;
        uint32_t count;
        uint32_t part;
    } cases[] = {
        {"a.png", 7, 7},
        {"trip/day2/d.png", 4, 4},
        {"n01440764/n01440764_10026.JPEG", 1000, 415},
        {"bad\xff/x.png", 3, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shardOfPlace(c.place, c.count), c.part) << c.place;
    }
}

}  // namespace
