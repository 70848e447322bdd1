// The part of a batch that one run takes with --shard K/N. Each file belongs to one of the N
// parts by a hash of its place in the batch (its name below the output folder), never by its
// position in the list: the same on every machine and in any listing order, and a file keeps
// its part when other files are added to the list or taken from it, so that a job resumed
// after a lost node, or run again over a grown list, redoes exactly the missing files. The
// hash is fixed: changing it moves files between the parts of jobs in progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/BatchPlan.h"

struct Shard {
    uint32_t index = 1;  // K, from 1
    uint32_t count = 1;  // N
};

// The part, 1 to count, that the file of this place belongs to.
uint32_t shardOfPlace(const std::string& place, uint32_t count);

// The files of the batch that belong to the shard, in the batch's order.
std::vector<BatchFile> filesOfShard(std::vector<BatchFile> files, Shard shard);
