#include "CloudTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

namespace CloudTestSupport {

QByteArray runPython(const QString &script, const QStringList &arguments, int *exitCode)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!python.waitForFinished(60000)) {
        python.kill();
        python.waitForFinished();
    }
    if (exitCode)
        *exitCode = python.exitStatus() == QProcess::NormalExit ? python.exitCode() : -1;
    const QByteArray errors = python.readAllStandardError();
    if (!errors.isEmpty())
        qWarning("python: %s", errors.constData());
    return python.readAllStandardOutput();
}

QJsonArray readZip(const QString &path)
{
    static const QString script = QStringLiteral(R"(
import json, sys, zipfile
out = []
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        out.append({"name": i.filename, "flag_bits": i.flag_bits, "compress_type": i.compress_type,
                    "external_attr": i.external_attr, "create_system": i.create_system,
                    "date_time": list(i.date_time), "data": z.read(i).decode("latin-1")})
print(json.dumps(out))
)");
    int code = -1;
    const QByteArray json = runPython(script, {path}, &code);
    if (code != 0)
        return {};
    return QJsonDocument::fromJson(json).array();
}

bool writeZip(const QString &path, const QJsonArray &entries)
{
    static const QString script = QStringLiteral(R"(
import json, sys, zipfile
entries = json.loads(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for e in entries:
        info = zipfile.ZipInfo(e["name"], (2024, 5, 6, 7, 8, 10))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3
        info.external_attr = e.get("attr", (0o100644 << 16))
        z.writestr(info, e["data"].encode("utf-8"))
)");
    int code = -1;
    runPython(script, {path, QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact))}, &code);
    return code == 0;
}

QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString key = base.relativeFilePath(path) + QStringLiteral(" %1").arg(int(info.permissions()), 0, 16);
        if (info.isSymLink()) {
            entries.insert(key, QStringLiteral("link:") + info.symLinkTarget());
        } else if (info.isDir()) {
            entries.insert(key, QStringLiteral("dir"));
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            entries.insert(key, QString::fromLatin1(file.readAll().toHex()));
        }
    }
    return entries;
}

} // namespace CloudTestSupport
