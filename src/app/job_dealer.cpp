/*
 * Decides which batch job may start next when several lines run at once. AddJob gives a job its
 * order and two comparison keys, TakeStartableJob moves it from waiting to running, and EndJob
 * drops it by that order, which frees the jobs held behind it.
 */
#include "app/job_dealer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace tavro {

std::string PcFileKey(const std::string& pcFile) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(pcFile, error);
    // Without an absolute path the name as given serves as the key.
    if (error) return pcFile;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : resolved).string();
}

std::string HostFileKey(const std::string& mfSpec) {
    size_t start = mfSpec.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    size_t end = mfSpec.find(' ', start);
    // 'my.lib(one)' followed by a blank and options gives MY.LIB: the quotes and the member are
    // dropped.
    std::string name = mfSpec.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string key;
    bool inMember = false;
    for (char ch : name) {
        if (ch == '(') inMember = true;
        if (inMember) {
            if (ch == ')') inMember = false;
            continue;
        }
        if (ch == '\'') continue;
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return key;
}

bool JobsConflict(const DealtJob& one, const DealtJob& other) {
    if (one.pcKey == other.pcKey) return true;
    // Two empty host keys name no data set, so they don't conflict.
    return !one.hostKey.empty() && one.hostKey == other.hostKey;
}

void AddJob(JobDealer& dealer, TransferJob job, std::string batchLine) {
    DealtJob dealt{std::move(job), std::move(batchLine), dealer.read++, "", ""};
    dealt.pcKey = PcFileKey(dealt.job.pcFile);
    dealt.hostKey = HostFileKey(dealt.job.mfSpec);
    dealer.waiting.push_back(std::move(dealt));
}

std::optional<DealtJob> TakeStartableJob(JobDealer& dealer) {
    for (auto candidate = dealer.waiting.begin(); candidate != dealer.waiting.end(); ++candidate) {
        auto conflicts = [&](const DealtJob& other) { return JobsConflict(*candidate, other); };
        if (std::any_of(dealer.running.begin(), dealer.running.end(), conflicts)) continue;
        // Without this check a later job could overtake an earlier one for the same file that is
        // itself held back.
        if (std::any_of(dealer.waiting.begin(), candidate, conflicts)) continue;
        DealtJob taken = std::move(*candidate);
        dealer.waiting.erase(candidate);
        dealer.running.push_back(taken);
        return taken;
    }
    return std::nullopt;
}

void EndJob(JobDealer& dealer, size_t order) {
    std::erase_if(dealer.running, [&](const DealtJob& job) { return job.order == order; });
}

}  // namespace tavro
