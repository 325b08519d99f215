#pragma once
// A card image served as a failing card through FUSE (see failingcard/FailingCard.cpp) for the
// time of a test: mounted on construction, unmounted on destruction.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TempDir.h"

class CFailingCardMount {
public:
    // `options` as the program takes them (--bad FIRST:COUNT, --delay-ms N, --vanish-after B).
    CFailingCardMount(const std::string& image, const std::vector<std::string>& options);
    ~CFailingCardMount();
    CFailingCardMount(const CFailingCardMount&) = delete;
    CFailingCardMount& operator=(const CFailingCardMount&) = delete;

    // Empty when it is mounted; else why not (FUSE missing, the program not built).
    const std::string& Problem() const { return m_problem; }
    std::string CardPath() const { return m_dir.File("mnt/card.img"); }
    // One figure of /stats: reads, failed, bad_sector_reads, most_reads_of_a_bad_sector, served.
    uint64_t Stat(const std::string& name) const;

private:
    CTempDir m_dir;
    pid_t m_pid = -1;
    std::string m_problem;
};
