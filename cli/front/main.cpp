// papernest-cli, the front: a program without Qt that does `new TEMPLATE [DIR]` and
// `new TEMPLATE --as PATH` itself when it can be sure of every step, and otherwise runs the full
// program (libexec) with the same arguments. Creating one file then costs about what `cp` does,
// instead of a Qt start-up.
//
// Anything it cannot decide with certainty is the full program's: another command or option, a
// name that is not found as written in the table's bytes (a case-insensitive match, a disabled or
// missing template), variables in the name or content expansion in the table, a template that is
// a folder, a missing file, a taken name whose free variant needs Unicode case folding, an
// unusual environment, and every failure. It writes nothing before it is sure, and a failed copy
// leaves nothing behind, so the full program then starts from the same state.

#include "FreeName.h"
#include "Names.h"
#include "PosixPaths.h"
#include "RegularCopy.h"
#include "TableBytes.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <csetjmp>
#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef PN_FRONT_TO_FULL
#error "PN_FRONT_TO_FULL: the full program's path relative to this program's folder"
#endif
#ifndef PN_FULL_TO_BIN
#error "PN_FULL_TO_BIN: this program's folder relative to the full program's"
#endif
#ifndef PN_RESOURCE_SUBDIR
#error "PN_RESOURCE_SUBDIR: the resources below the install prefix"
#endif

namespace {

using Posix::RegularCopy::Failure;

bool isFolder(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> ownFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer || buffer[0] != '/')
        return std::nullopt;
    return Posix::parentFolder(std::string_view(buffer, size_t(n)));
}

std::optional<std::string> fullProgram()
{
    const auto folder = ownFolder();
    return folder ? Posix::resolveRelative(*folder, PN_FRONT_TO_FULL) : std::nullopt;
}

// The built-in templates' folder as the full program finds it: the resources beside the folder
// of the user's programs, which it works out from its own (canonical) place.
std::optional<std::string> builtInTemplatesFolder()
{
    const auto full = fullProgram();
    char resolved[PATH_MAX];
    if (!full || !::realpath(full->c_str(), resolved))
        return std::nullopt;
    const auto bin = Posix::resolveRelative(Posix::parentFolder(resolved), PN_FULL_TO_BIN);
    const auto resources = bin ? Posix::resolveRelative(*bin, "../" PN_RESOURCE_SUBDIR) : std::nullopt;
    if (!resources || !isFolder(*resources) || !Posix::isRoundTripUtf8(*resources))
        return std::nullopt;
    return *resources + "/" + Posix::Names::builtInTemplatesFolderName;
}

// A regular file's bytes, mapped (a table of 10,000 templates is read in a fraction of the time
// a copy into memory takes). The programs replace the table by a rename, never in place; should
// someone truncate it while it is looked at, the SIGBUS that follows ends the look (see
// lookAtTable) rather than the program.
class MappedFile
{
public:
    // At most `maximum` bytes; not mapped when it is not a regular file or is larger.
    MappedFile(const std::string &path, off_t maximum)
    {
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maximum)
            return;
        m_size = size_t(st.st_size);
        m_mapped = true;
        if (m_size == 0)
            return;
        void *data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
        if (data == MAP_FAILED) {
            m_mapped = false;
            return;
        }
        m_data = static_cast<const char *>(data);
    }
    ~MappedFile()
    {
        if (m_data)
            ::munmap(const_cast<char *>(m_data), m_size);
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    bool mapped() const { return m_mapped; }
    std::string_view bytes() const { return { m_data ? m_data : "", m_size }; }

private:
    const char *m_data = nullptr;
    size_t m_size = 0;
    bool m_mapped = false;
};

sigjmp_buf lookInterrupted;

void endLook(int)
{
    siglongjmp(lookInterrupted, 1);
}

// True when the table offers exactly `name` and turns content expansion on for no template.
bool lookAtTable(const std::string &path, const std::string &name)
{
    const MappedFile table(path, Posix::Names::maximumPropertyListSize);
    if (!table.mapped())
        return false;
    struct sigaction handler = {};
    struct sigaction previous = {};
    handler.sa_handler = endLook;
    sigemptyset(&handler.sa_mask);
    ::sigaction(SIGBUS, &handler, &previous);
    bool found = false;
    if (sigsetjmp(lookInterrupted, 1) == 0) {
        found = Posix::TableBytes::offersExactlyWithoutKey(table.bytes(), name, Posix::Names::expandContentKey);
    }
    ::sigaction(SIGBUS, &previous, nullptr);
    return found;
}

// The free-name rule for `name` in `folder`, when ASCII case decides it.
std::optional<std::string> freeFileName(const std::string &name, const std::string &folder)
{
    const Posix::FreeName::Parts parts = Posix::FreeName::split(name);
    if (!Posix::FreeName::isAscii(parts.stem) || !Posix::FreeName::isAscii(parts.extension))
        return std::nullopt;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    int64_t highest = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
            continue;
        const int64_t number = Posix::FreeName::copyNumber(entryName, parts);
        if (number == Posix::FreeName::undecided) {
            ::closedir(dir);
            return std::nullopt;
        }
        highest = std::max(highest, number);
    }
    ::closedir(dir);
    for (int64_t number = highest + 1; number <= highest + Posix::FreeName::candidatesTried; ++number) {
        std::string path = folder + "/" + Posix::FreeName::candidate(parts, number);
        if (!pathExists(path))
            return path;
    }
    return std::nullopt;
}

// Copies the regular file `source` to `destination` in `folder`; false on any failure (nothing
// is left then). *taken tells a destination someone else created meanwhile.
bool copyFile(
    const std::string &source, const std::string &folder, const std::string &destination, bool replace, bool *taken)
{
    *taken = false;
    struct stat st;
    const UniqueFd in(Posix::RegularCopy::openRegular(source.c_str(), true, &st));
    if (!in.valid() || !S_ISREG(st.st_mode))
        return false;
    struct stat existing;
    const bool destinationExists = ::lstat(destination.c_str(), &existing) == 0;
    if (destinationExists && (!replace || S_ISDIR(existing.st_mode))) {
        *taken = !replace;
        return false;
    }
    Failure failure;
    if (Posix::RegularCopy::copyRegular(
            in.get(), st, folder, destination, !replace, destinationExists, false, {}, &failure))
        return true;
    *taken = !replace && failure.step == Failure::Step::Rename && failure.code == EEXIST;
    return false;
}

// `new` done here: the path created, or nothing for the full program to take over.
std::optional<std::string> createHere(int argc, char **argv)
{
    if (argc < 3 || argc > 5 || std::strcmp(argv[1], "new") != 0)
        return std::nullopt;
    const bool as = argc == 5;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Options (and Qt's own, which it takes out of the arguments) are the full program's.
        if (arg.empty() || (arg.front() == '-' && !(as && i == 3 && arg == "--as")) || !Posix::isRoundTripUtf8(arg))
            return std::nullopt;
    }
    if (as && std::strcmp(argv[3], "--as") != 0)
        return std::nullopt;
    // The debug trace would be the full program's to write.
    if (std::getenv("QT_LOGGING_RULES") || std::getenv("QT_LOGGING_CONF"))
        return std::nullopt;
    // (The locale does not matter: Qt 6 reads names and paths as UTF-8 whatever it is.)

    const std::string name = argv[2];
    if (!Posix::isPlainFileName(name) || name.find('$') != std::string::npos)
        return std::nullopt;
    const auto container
        = Posix::groupContainerPath(std::getenv("HOME"), std::getenv("XDG_DATA_HOME"), Posix::Names::groupIdentifier);
    if (!container || !isFolder(*container))
        return std::nullopt;
    const std::string library = *container + "/" + Posix::Names::appDirectoryName;
    if (!pathExists(library))
        return std::nullopt;
    if (!lookAtTable(library + "/" + Posix::Names::templatesTableFileName, name))
        return std::nullopt;

    std::string source = library + "/" + name;
    if (!pathExists(source)) {
        const auto builtIn = builtInTemplatesFolder();
        if (!builtIn)
            return std::nullopt;
        source = *builtIn + "/" + name;
    }
    struct stat st;
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;

    char here[PATH_MAX];
    if (!::getcwd(here, sizeof here) || !Posix::isRoundTripUtf8(here))
        return std::nullopt;
    bool taken = false;
    if (as) {
        // Exactly that path, in its folder with links resolved.
        const auto target = Posix::cleanAbsolutePath(argv[4], here);
        if (!target || isFolder(*target))
            return std::nullopt;
        const std::string parent = Posix::parentFolder(*target);
        char resolved[PATH_MAX];
        if (!isFolder(parent) || !::realpath(parent.c_str(), resolved) || std::string_view(resolved) == "/"
            || !Posix::isRoundTripUtf8(resolved))
            return std::nullopt;
        const std::string folder = resolved;
        const std::string destination = folder + "/" + std::string(Posix::lastSegment(*target));
        if (!copyFile(source, folder, destination, true, &taken))
            return std::nullopt;
        return destination;
    }
    const auto folder = Posix::cleanAbsolutePath(argc == 4 ? argv[3] : ".", here);
    if (!folder || !isFolder(*folder))
        return std::nullopt;
    std::string destination = *folder + "/" + name;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (pathExists(destination)) {
            const auto free = freeFileName(name, *folder);
            if (!free)
                return std::nullopt;
            destination = *free;
        }
        if (copyFile(source, *folder, destination, false, &taken))
            return destination;
        // Someone took the name between our look and the copy: look for the next free one.
        if (!taken || !pathExists(source))
            return std::nullopt;
    }
    return std::nullopt;
}

int runFullProgram(char **argv)
{
    const auto program = fullProgram();
    if (program)
        ::execv(program->c_str(), argv);
    const int code = errno;
    std::fprintf(stderr, "papernest-cli: cannot run %s: %s\n", program ? program->c_str() : "the full program",
        std::strerror(code));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto made = createHere(argc, argv)) {
        const std::string line = *made + "\n";
        for (size_t done = 0; done < line.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        return 0;
    }
    return runFullProgram(argv);
}
