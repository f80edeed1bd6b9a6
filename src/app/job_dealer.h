// The dealer of a run on several lines: the batch's jobs in the file's order to the
// next free line, where two jobs that name the same PC file or the same data set
// never run at once and keep their order.
#pragma once
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/run_state.h"

namespace tavro {

// A job read from the batch, with what decides whether it may run beside another.
struct DealtJob {
    TransferJob job;
    std::string batchLine;   // for RERUN=
    size_t order = 0;        // its place in the batch, from 0
    std::string pcKey;       // the PC file's resolved path
    std::string hostKey;     // the data set, as the host compares names
};

// The jobs read and not yet ended: those waiting in the batch's order, and those
// running on a line.
struct JobDealer {
    std::deque<DealtJob> waiting;
    std::vector<DealtJob> running;
    size_t read = 0;   // jobs read from the batch so far
};

// The PC file as the operating system finds it: absolute, with "." and ".." and
// symbolic links resolved as far as the path exists.
std::string PcFileKey(const std::string& pcFile);
// The data set a host command names: the first word of the mainframe name, without
// a member in parentheses (a partitioned data set is written whole) and without
// regard to case.  A CMS file id, whose words are its name, type and mode, is
// compared on its name alone: at worst two jobs wait for each other needlessly.
std::string HostFileKey(const std::string& mfSpec);
bool JobsConflict(const DealtJob& one, const DealtJob& other);

// Reads a job into the dealer's waiting list.
void AddJob(JobDealer& dealer, TransferJob job, std::string batchLine);
// The first waiting job that neither a running job nor an earlier waiting one
// conflicts with, taken out of the list and counted as running; none when every
// waiting job must wait.
std::optional<DealtJob> TakeStartableJob(JobDealer& dealer);
// The job of `order` has ended: the jobs that waited for it may start.
void EndJob(JobDealer& dealer, size_t order);

}  // namespace tavro
