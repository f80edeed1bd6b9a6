// Batch files: the input is written to a file and read job by job with
// NextTransferJob, as the run loop does.  Every line is either a job with a
// direction, or ends the run with the batch-file error; fields stay in their room.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quiet_stderr.h"
#include "app/batch_file.h"
#include "app/command_line.h"
#include "app/run.h"
#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"

using namespace tavro;

namespace {

const std::string& BatchPath() {
    static const std::string path = "/tmp/tavro-batch-fuzz." + std::to_string(getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(BatchPath().c_str(), "wb");
    if (out == nullptr) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    Console console;
    Run run(console, kSilentReports);
    run.runState.batchMode = true;
    run.commandLine.batchFile = BatchPath();
    try {
        OpenBatchFile(run);
        // Every job takes at least one line of the input, so the input bounds the number of jobs.
        TransferJob job;
        for (size_t jobs = 0; NextTransferJob(run, job); ++jobs) {
            if (jobs > size) std::abort();
            if (job.pcFile.size() > kPathRoom || job.mfSpec.size() > kTextRoom) std::abort();
        }
    } catch (const FatalUnwind&) {
    }
    return 0;
}
