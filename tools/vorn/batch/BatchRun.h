// A batch: many inputs, mirrored by up to --jobs worker processes (Worker.h; by default only as
// many as the work keeps busy, PoolGrowth.h) that this process starts once and gives one file
// after another, each through the pipeline of the INPUT OUTPUT form with the batch's per-file
// options; the module keeps its state in module-level variables and takes one image at a time, so a
// worker runs one file at a time. BatchPlan.h pairs every input with its output before anything
// starts; this process opens each output's folder beneath the batch's folder (FolderBeneath.h),
// chooses each temporary name, and lets a run decode only when the memory budget of the whole batch
// has room for it (MemoryBudget.h). This process reads no file's contents: each header is read by
// the worker that mirrors the file. The workers talk to it in the records of WorkerProtocol.h;
// their messages reach the user through it, one line each, and BatchProgress.h draws the batch's
// line. A file that fails, or whose worker crashes or is killed, fails alone: the worker is
// replaced, and a temporary file left is removed by the name this process chose. SIGINT, SIGTERM
// and SIGHUP are passed on to every worker, which removes its own temporary file; no new file
// starts, and the batch ends once the workers have gone, as a single run would.
#pragma once

#include "cli/CommandLine.h"

// Reads the batch's list (FileList.h), plans and checks the batch, takes its shard (Shards.h) and
// runs it, each file's end in the report (Report.h); returns its exit code. Throws Failure for
// what stops the batch before any file is started.
int runBatch(BatchCommand batch, const MirrorCommand& shared);
