#pragma once

// Helpers shared by the cloud tests: an independent zip reader and writer (Python's zipfile),
// and a snapshot of a folder tree to prove that a refused restore changed nothing.

#include <QByteArray>
#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace CloudTestSupport {

// Runs /usr/bin/python3 -c script args...; answers its standard output, exit code in *exitCode.
QByteArray runPython(const QString &script, const QStringList &arguments, int *exitCode = nullptr);

// Every entry of a zip as Python reads it: name, flag_bits, compress_type, external_attr,
// create_system, date_time (six numbers), data (Latin-1 text of the bytes).
QJsonArray readZip(const QString &path);

// Writes a zip with Python: each entry {"name", "data", "attr" (external_attr, optional)}.
bool writeZip(const QString &path, const QJsonArray &entries);

// Every file, folder and link under `root` (relative path -> contents, "dir" or "link:<target>",
// with the permission bits).
QMap<QString, QString> snapshot(const QString &root);

} // namespace CloudTestSupport
