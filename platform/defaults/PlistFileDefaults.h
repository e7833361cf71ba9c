#pragma once

#include "Defaults.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QStringList>

#include <memory>
#include <optional>
#include <sys/types.h>

class QSaveFile;

// Linux backend of a defaults domain: one XML property-list dictionary in a file.
//
// A write takes an exclusive flock() on "<file>.lock" (kept beside the file, released by the
// kernel when a writer dies), reads the file again (unless it was read under a lock held since,
// holdWriteLock()), lays this process's changed keys over the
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
//
// A file in the layout our programs write is checked whole when it is read (a value the reader
// would refuse, however deep, makes the file unreadable as before) but each value is made only
// when it is asked for; until then it is kept as its bytes, and a write puts those bytes back.
// A settings file holding the table's mirror of 10,000 rows is read without making the rows.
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
    bool setXmlOfValue(const QByteArray &xml, const QString &key) override;
    bool containsKey(const QString &key) override;
    QVariantMap objectsForKeys(const QStringList &keys) override;
    bool holdWriteLock() override;
    void releaseWriteLock() override;
    void prepareToAppendTo(const QString &key) override;

    // The keys whose values were made from their bytes since this store was made (for the
    // checks that a reading parses only what it is asked for).
    QStringList keysParsed();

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

    // One value: its bytes as the file holds them (a value of the root dictionary, one tab in)
    // when known, and the value once made (or when there are no bytes: a file libplist read, a
    // value set by setObject()).
    struct Value
    {
        QByteArray xml;
        std::optional<QVariant> value;
    };
    // The value of an entry, made from its bytes the first time. Caller holds m_mutex.
    const QVariant &valueOf(const QString &key, Value &entry);

    // Re-reads the file when it is not the version read last (`force`: whatever its stamp says).
    // Caller holds m_mutex.
    void refresh(bool force = false);
    bool writeLocked();

    QString m_path;
    QMutex m_mutex;
    QMap<QString, Value> m_stored;
    QByteArray m_storedBytes;
    // This process's changes not yet written: a value, or nothing for a removal.
    QHash<QString, std::optional<Value>> m_pending;
    Stamp m_stamp;
    bool m_readable = true;
    bool m_read = false;
    QString m_error;
    QStringList m_keysParsed;
    // The write lock held by holdWriteLock(): its descriptor, how many holds, and whether the
    // file was read (or found the same) since it was taken.
    int m_heldLock = -1;
    int m_holds = 0;
    bool m_readWhileHeld = false;
    // The next file begun by prepareToAppendTo(): the file's bytes up to the closing line of the
    // list `key` holds (the value the file ends with), as stored then in `stored`.
    struct Begun
    {
        QString key;
        QByteArray stored;
        std::unique_ptr<QSaveFile> file;
        qint64 written = 0;
        ~Begun();
    };
    std::unique_ptr<Begun> m_begun;
    // Writes the change prepared for by prepareToAppendTo() when it is the only one; false when
    // there is none such (m_begun is dropped either way). Caller holds m_mutex and the lock.
    std::optional<bool> writeBegun();
};
