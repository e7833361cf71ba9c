#pragma once

#include "Defaults.h"

#include <QHash>
#include <QMutex>

#include <optional>
#include <sys/types.h>

// Linux backend of a defaults domain: one XML property-list dictionary in a file.
//
// A write takes an exclusive flock() on "<file>.lock" (kept beside the file, released by the
// kernel when a writer dies), reads the file again, lays this process's changed keys over the
// fresh contents and replaces the file atomically (a temporary file, one data sync, a rename),
// so concurrent writers of different keys keep every key and readers never see a half-written
// file. Nothing is written when the merged contents equal
// what is stored. Every read first checks whether the file was replaced (one stat) and re-reads
// it then, so a value written and synchronized by another process is seen by the next read.
//
// A file that is not a property-list dictionary (or not a regular file, or larger than the
// property-list reader takes) reads as empty and isReadable() answers false; the first write
// moves it aside to "<file>.unreadable" (numbered when earlier ones are there) before storing
// the new contents, so nothing of it is lost. A write whose file would be larger than the
// reader takes is refused: every file written here reads back.
class PlistFileDefaults final : public Defaults
{
public:
    explicit PlistFileDefaults(const QString &filePath);
    // Writes changes that were never synchronized.
    ~PlistFileDefaults() override;

    QVariant objectForKey(const QString &key) override;
    void setObject(const QVariant &value, const QString &key) override;
    void removeObject(const QString &key) override;
    QVariantMap dictionaryRepresentation() override;
    bool synchronize() override;
    void revertObject(const QString &key) override;
    bool isReadable() override;
    QString errorString() override;
    QByteArray xmlOfValue(const QString &key) override;

    QString filePath() const { return m_path; }

private:
    // What identifies one version of the file: writers always replace it by a rename.
    struct Stamp
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp &) const = default;
    };
    static Stamp stampOf(const QString &path);

    // Re-reads the file when it is not the version read last (`force`: whatever its stamp says).
    // Caller holds m_mutex.
    void refresh(bool force = false);
    QVariantMap merged() const;
    bool writeLocked();

    QString m_path;
    QMutex m_mutex;
    QVariantMap m_stored;
    QByteArray m_storedBytes;
    // The bytes of each value of m_stored in m_storedBytes, when the file is one the one-pass
    // reader took (writes reuse them for the values that did not change).
    QHash<QString, QByteArray> m_fragments;
    // This process's changes not yet written: a value, or nothing for a removal.
    QHash<QString, std::optional<QVariant>> m_pending;
    Stamp m_stamp;
    bool m_readable = true;
    bool m_read = false;
    QString m_error;
};
