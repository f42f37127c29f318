/*
 * The POSIX report file. Open opens the path for appending without blocking, so a FIFO with no
 * reader fails at once with ENXIO instead of hanging. It then clears O_NONBLOCK so that later
 * writes wait for a slow reader. A regular file that already has bytes keeps its header's column
 * count, and anything else gets ReportColumns(). Each Append decides whether the header goes
 * first, and every write blocks SIGPIPE so that a vanished reader becomes an error message rather
 * than the end of the process.
 */
#include "cli/output/ReportFile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "cli/output/CsvReport.h"

namespace cli {

namespace {

// A reader that went away gives EPIPE here, not a signal that ends the run.
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // before keeps the caller's mask so that it is restored exactly, whether SIGPIPE was blocked
    // already or not.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    // A SIGPIPE raised while blocked stays pending; it is taken off with a zero timeout so that
    // unblocking does not deliver it. errno is saved because sigtimedwait overwrites it, EAGAIN
    // when nothing is pending.
    if (written < 0 && errno == EPIPE) {
        const int saved = errno;
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
        errno = saved;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written;
}

class PosixReportFile : public ReportFile {
public:
    PosixReportFile(std::string path, int fd, size_t columns) : path_(std::move(path)), fd_(fd) {
        columns_ = columns;
    }
    ~PosixReportFile() override { ::close(fd_); }

    bool Append(const std::vector<station::AdapterRecord>& records, std::string& error) override {
        struct stat status;
        if (::fstat(fd_, &status) != 0) return Failed(error);
        const std::string text =
            Text(records, S_ISREG(status.st_mode) ? status.st_size == 0 : !streamStarted_);
        // write may take only part of the text, so the loop resumes at done. Zero or an error ends
        // it with errno's reason.
        for (size_t done = 0; done < text.size();) {
            const ssize_t written =
                WriteWithoutSigpipe(fd_, text.data() + done, text.size() - done);
            if (written <= 0) return Failed(error);
            done += static_cast<size_t>(written);
        }
        // This is set only after the whole text is out, so a failed first Append sends the header
        // again on the next call.
        streamStarted_ = true;
        return true;
    }

private:
    bool Failed(std::string& error) const {
        error = "cannot write the report " + path_ + ": " + std::strerror(errno);
        return false;
    }

    std::string path_;
    int fd_;
    bool streamStarted_ = false;
};

}  // namespace

std::unique_ptr<ReportFile> ReportFile::Open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno == ENXIO
                    ? "cannot open the report " + path + ": nothing reads that FIFO"
                    : "cannot open the report " + path + " for appending: " + std::strerror(errno);
        return nullptr;
    }
    // Once open, a reader that is slow is waited for, as on standard output.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = "cannot open the report " + path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    struct stat status;
    // Only a non-empty regular file is read back for its header; a FIFO, a device or an empty file
    // takes ReportColumns().
    const bool hasHeader =
        ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
    return std::make_unique<PosixReportFile>(path, fd,
                                             hasHeader ? ColumnsOfFile(path) : ReportColumns());
}

}  // namespace cli
