// A limit on the size of files this process writes, for one test: a write
// beyond it fails with EFBIG as on a full disk (SIGXFSZ is ignored meanwhile).
// Owned by the test; the process's limit and signal come back when it goes.
#pragma once

#include <csignal>
#include <cstdint>

#include <sys/resource.h>

namespace zoetra::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_ {};
    void (*oldSignal_)(int) = SIG_DFL;
};

} // namespace zoetra::testing
