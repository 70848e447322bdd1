// A batch's worker: a vorn process that the batch starts once and that then mirrors one file
// after another, each through the very pipeline of `vorn mirror INPUT OUTPUT` (run/MirrorRun.h),
// keeping libvips started between them. It talks to the batch only through the records of
// WorkerProtocol.h on the socket it is given; its own lines go there too. The module keeps its
// state in module-level variables and takes one image at a time, as in a host, so a worker runs
// one file at a time.
#pragma once

// The environment variable that makes vorn a worker: the descriptor of its end of the pair.
inline const char workerChannelVariable[] = "VORN_WORKER_CHANNEL";

// Takes files from the batch until the batch closes the channel; returns the exit code.
int runWorker(int channel);
