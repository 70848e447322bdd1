#include "batch/Shards.h"

#include <algorithm>

namespace {

// FNV-1a over the name's bytes, then MurmurHash3's finalizer so that every bit of the name
// reaches the low bits the part is taken from. Bytes, not characters: the same on every
// machine, whatever its locale or byte order.
uint64_t placeHash(const std::string& place) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char byte : place) {
        hash = (hash ^ byte) * 0x100000001b3u;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdu;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53u;
    hash ^= hash >> 33;
    return hash;
}

}  // namespace

uint32_t shardOfPlace(const std::string& place, uint32_t count) {
    return uint32_t(placeHash(place) % count) + 1;
}

std::vector<BatchFile> filesOfShard(std::vector<BatchFile> files, Shard shard) {
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const BatchFile& file) {
                                   return shardOfPlace(file.place, shard.count) != shard.index;
                               }),
                files.end());
    return files;
}
