/*
 * Sets up the directory that holds the factory and implementation stores on disk, and writes them
 * back. Open creates the directory and takes an exclusive non-blocking flock on a .lock file,
 * which is held for the life of the object. It then loads factory.psr, seeding it from a template
 * when absent, and implementation.psr, creating an empty one when absent. Only after both have
 * loaded are they handed to the PsStores. Save formats a key map under a store-specific header and
 * writes it through StoreFile, reporting failures on the error stream.
 */
#include "adapter/StoreDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "adapter/StoreFile.h"

namespace adapter {
namespace {

// Any store other than Factory gets the implementation header, matching PathOf.
const char* HeaderOf(Store store) {
    return store == Store::Factory
               ? "Factory store of kestrune-adapter: one key a line, &KEY = WORD ... (hex).\n"
                 "Rewritten by the adapter when a write reaches the factory store."
               : "Implementation store of kestrune-adapter: one key a line, &KEY = WORD ... "
                 "(hex).\n"
                 "Rewritten by the adapter after each change; edit it only while the adapter "
                 "is stopped.";
}

// Appends the whole file to text and returns true only on a clean end of file. errno is kept
// across close so the caller can tell a missing file (ENOENT) from other failures.
bool ReadText(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Interrupted reads are retried rather than treated as errors.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return n == 0;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

std::unique_ptr<StoreDirectory> StoreDirectory::Open(const std::string& directory,
                                                     const std::string& factoryTemplate,
                                                     PsStores& stores, std::FILE* errors,
                                                     std::string& error) {
    // EEXIST is accepted, but the path might be a plain file, so the stat below checks that it is
    // a directory.
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot create store directory " + directory + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "store directory " + directory + " is not a directory";
        return nullptr;
    }
    const std::string lockPath = directory + "/.lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0) {
        error = "cannot create " + lockPath + ": " + std::strerror(errno);
        return nullptr;
    }
    // LOCK_NB makes a second adapter on the same directory fail at once instead of waiting. The
    // lock lasts as long as the descriptor stays open.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        error = "store directory " + directory + " is in use by another kestrune-adapter";
        ::close(lockFd);
        return nullptr;
    }
    // From here the object owns the lock descriptor, so every early return releases the lock
    // through the destructor.
    std::unique_ptr<StoreDirectory> opened(new StoreDirectory(directory, lockFd, errors));

    KeyMap factory;
    const std::string factoryPath = opened->PathOf(Store::Factory);
    StoreFile::LoadResult loaded = StoreFile::Load(factoryPath, factory, error);
    if (loaded == StoreFile::LoadResult::Missing) {
        // The delivery state: checked before it is copied, comments kept.
        std::string text;
        if (!ReadText(factoryTemplate, text)) {
            // errno still holds the value ReadText preserved across its close.
            error = errno == ENOENT
                        ? "no factory store: " + factoryPath + " does not exist and neither does " +
                              factoryTemplate
                        : "cannot read " + factoryTemplate + ": " + std::strerror(errno);
            return nullptr;
        }
        // The template is parsed before it is saved, so a malformed template is never copied. The
        // raw text is saved, not a reformatted map, so its comments survive.
        if (!StoreFile::Parse(text, factoryTemplate, factory, error) ||
            !StoreFile::Save(factoryPath, text, error)) {
            return nullptr;
        }
        // Parse has filled the map, so from here it counts as loaded.
        loaded = StoreFile::LoadResult::Loaded;
    }
    // Any other result, such as a malformed file, aborts with the message Load left in error.
    if (loaded != StoreFile::LoadResult::Loaded) return nullptr;

    KeyMap implementation;
    const std::string implementationPath = opened->PathOf(Store::Implementation);
    loaded = StoreFile::Load(implementationPath, implementation, error);
    if (loaded == StoreFile::LoadResult::Missing) {
        // A missing implementation file is created with only its header, and the empty map becomes
        // the loaded contents.
        if (!StoreFile::Save(implementationPath,
                             StoreFile::Format({}, HeaderOf(Store::Implementation)), error)) {
            return nullptr;
        }
    } else if (loaded != StoreFile::LoadResult::Loaded) {
        return nullptr;
    }

    // The stores are replaced only after both files have loaded, so a failed Open leaves them
    // unchanged.
    stores.Replace(Store::Factory, std::move(factory));
    stores.Replace(Store::Implementation, std::move(implementation));
    return opened;
}

// Closing the descriptor releases the flock.
StoreDirectory::~StoreDirectory() {
    ::close(lockFd_);
}

std::string StoreDirectory::PathOf(Store store) const {
    return directory_ + "/" + (store == Store::Factory ? kFactoryFile : kImplementationFile);
}

bool StoreDirectory::Save(Store store, const KeyMap& contents) {
    std::string error;
    // The error text stays local: the caller sees only true or false, and the message goes to
    // errors_ when one was given.
    if (StoreFile::Save(PathOf(store), StoreFile::Format(contents, HeaderOf(store)), error)) {
        return true;
    }
    if (errors_ != nullptr) {
        std::fprintf(errors_, "kestrune-adapter: cannot save the %s store: %s\n", StoreName(store),
                     error.c_str());
        // Flushed so the message shows up even if the stream is buffered.
        std::fflush(errors_);
    }
    return false;
}

}  // namespace adapter
