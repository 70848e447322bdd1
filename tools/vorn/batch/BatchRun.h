// A batch: many inputs, each mirrored by a worker process of its own, a vorn running the
// INPUT OUTPUT form with the batch's per-file options, since the module keeps its state in
// module-level variables and takes one image at a time. BatchPlan.h pairs every input with its
// output before anything starts; up to --jobs workers run at once, within one memory budget for
// the whole batch (MemoryBudget.h), and BatchProgress.h draws the batch's line. The workers'
// messages reach the user through this process, one line each, and a file that fails does not
// stop the others. SIGINT, SIGTERM and SIGHUP are passed on to every worker, which removes its
// own temporary file; no new file starts, and the batch ends once the workers have gone, as a
// single run would.
#pragma once

#include "cli/CommandLine.h"

// Reads the batch's list (FileList.h), plans and checks the batch, takes its shard (Shards.h) and
// runs it, each file's end in the report (Report.h); returns its exit code. Throws Failure for
// what stops the batch before any file is started.
int runBatch(BatchCommand batch, const MirrorCommand& shared);
