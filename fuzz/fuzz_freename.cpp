// The free-name rule on a folder built from the input: the first line is the requested name,
// every further line (raw bytes, as any file system may hold them) names an existing file.
//
// Oracles: a name that is not a plain file name gets no answer; otherwise the answer is a path
// directly in the folder, whose name has no "/", does not exist and is not one of the listed
// names. For ASCII names the answer is also checked against the rule worked out here on its
// own: S-(k+1).X with k the largest copy number among the listed S.X and S-<digits>.X, compared
// without regard to case.

#include "FuzzEnvironment.h"

#include "FileManager.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString folder;

bool isAscii(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// The copy number of `name` for stem S and extension X (empty: no extension), or none.
std::optional<qint64> copyNumberOf(const QByteArray &name, const QByteArray &stem, const QByteArray &extension)
{
    const QByteArray lowered = name.toLower();
    const QByteArray tail = extension.isEmpty() ? QByteArray() : "." + extension.toLower();
    const QByteArray head = stem.toLower();
    if (lowered == head + tail)
        return 0;
    if (!lowered.startsWith(head + "-") || !lowered.endsWith(tail))
        return std::nullopt;
    const QByteArray digits = lowered.mid(head.size() + 1, lowered.size() - head.size() - 1 - tail.size());
    if (digits.isEmpty() || digits.size() > 18 || lowered.size() < head.size() + 1 + tail.size())
        return std::nullopt;
    qint64 number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    folder = FuzzEnvironment::root() + QStringLiteral("/folder");
    if (!QDir().mkpath(folder))
        FuzzEnvironment::fail("cannot make the folder", folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> lines = input.split('\n');
    const QByteArray requested = lines.takeFirst();
    if (lines.size() > 64)
        lines.resize(64);

    const QByteArray encodedFolder = QFile::encodeName(folder);
    QList<QByteArray> created;
    for (const QByteArray &name : std::as_const(lines)) {
        if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0')
            || name.size() > 255 || created.contains(name))
            continue;
        const int fd = ::open((encodedFolder + '/' + name).constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd >= 0) {
            ::close(fd);
            created.append(name);
        }
    }

    const QString name = QString::fromUtf8(requested);
    const QString answer = FileManager::freeFileName(name, folder);
    const bool plain = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
    if (!plain && !answer.isEmpty())
        FuzzEnvironment::fail("a name that is not a plain file name got an answer", answer);
    if (plain) {
        if (answer.isEmpty())
            FuzzEnvironment::fail("no free name", name);
        if (!answer.startsWith(folder + QLatin1Char('/')))
            FuzzEnvironment::fail("the free name is not in the folder", answer);
        const QString chosen = answer.mid(folder.size() + 1);
        const QByteArray chosenBytes = QFile::encodeName(chosen);
        if (chosen.isEmpty() || chosen.contains(QLatin1Char('/')))
            FuzzEnvironment::fail("the free name is not a plain file name", chosen);
        struct stat st;
        if (created.contains(chosenBytes) || ::lstat(QFile::encodeName(answer).constData(), &st) == 0)
            FuzzEnvironment::fail("the free name exists", chosen);

        // Non-ASCII names may fold onto ASCII ones (the Kelvin sign onto "k"): the rule is checked
        // exactly where plain ASCII case applies.
        const bool ascii = isAscii(requested) && std::all_of(created.cbegin(), created.cend(), isAscii);
        if (ascii) {
            // Stem and last extension: a leading or trailing dot belongs to the stem.
            const qsizetype dot = requested.lastIndexOf('.');
            const bool split = dot > 0 && dot < requested.size() - 1;
            const QByteArray stem = split ? requested.left(dot) : requested;
            const QByteArray extension = split ? requested.mid(dot + 1) : QByteArray();
            qint64 highest = 0;
            for (const QByteArray &existing : std::as_const(created)) {
                if (const auto number = copyNumberOf(existing, stem, extension))
                    highest = std::max(highest, *number);
            }
            QByteArray expected;
            for (qint64 number = highest + 1;; ++number) {
                expected = stem + '-' + QByteArray::number(number) + (split ? "." + extension : QByteArray());
                if (!created.contains(expected))
                    break;
            }
            if (chosenBytes != expected)
                FuzzEnvironment::fail("the free name breaks the rule",
                    QString::fromUtf8(chosenBytes) + QStringLiteral(" instead of ") + QString::fromUtf8(expected));
        }
    }

    for (const QByteArray &existing : std::as_const(created))
        ::unlink((encodedFolder + '/' + existing).constData());
    return 0;
}
