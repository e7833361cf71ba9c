#include "XdsProtocol.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QSysInfo>
#include <QUrl>

namespace Xds {

namespace {

bool isLocalHost(const QString &host, const QStringList &localHostNames)
{
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    for (const QString &name : localHostNames) {
        if (name.isEmpty())
            continue;
        if (host.compare(name, Qt::CaseInsensitive) == 0)
            return true;
        if (host.startsWith(name + QLatin1Char('.'), Qt::CaseInsensitive)
            || name.startsWith(host + QLatin1Char('.'), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString decodeText(QByteArray value)
{
    while (!value.isEmpty() && (value.endsWith('\0') || value.endsWith('\n') || value.endsWith('\r')))
        value.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(value);
    if (utf8.hasError())
        text = QString::fromLatin1(value);
    return text.trimmed();
}

Destination localDestination(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return {};
    Destination destination;
    destination.kind = Destination::Kind::Local;
    if (path.endsWith(QLatin1Char('/'))) {
        destination.folder = QDir::cleanPath(path);
    } else {
        destination.file = QDir::cleanPath(path);
        destination.folder = QFileInfo(destination.file).path();
    }
    return destination;
}

} // namespace

Destination parseDestination(const QByteArray &value, const QStringList &localHostNames)
{
    const QString text = decodeText(value);
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1Char('/')))
        return localDestination(text);

    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) {
        Destination remote;
        remote.kind = Destination::Kind::Remote;
        return remote;
    }
    if (!isLocalHost(url.host(), localHostNames)) {
        Destination remote;
        remote.kind = Destination::Kind::Remote;
        return remote;
    }
    return localDestination(url.path(QUrl::FullyDecoded));
}

QStringList localHostNames()
{
    return {QSysInfo::machineHostName()};
}

bool takesDirectSaveOnlyAlone(const QByteArray &wmClass)
{
    static const char *const programs[] = {"thunar", "nemo", "caja", "xfdesktop"};
    for (const QByteArray &part : wmClass.split('\0')) {
        for (const char *program : programs) {
            if (part.compare(program, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

Reply reply(Destination::Kind kind, bool written)
{
    switch (kind) {
    case Destination::Kind::Local:
        return written ? Reply::Success : Reply::Error;
    case Destination::Kind::Remote:
        return Reply::Failure;
    case Destination::Kind::Invalid:
        break;
    }
    return Reply::Error;
}

} // namespace Xds
