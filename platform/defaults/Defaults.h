#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// A defaults domain: a flat dictionary of property-list values shared by every process of
// the user that opens the same domain. Values keep their exact type (the integer 1 and the
// boolean true stay apart). Every read sees what another process wrote and synchronized.
// Implementations are safe to call from any thread.
class Defaults
{
public:
    virtual ~Defaults() = default;

    // The stored value, or an invalid QVariant when the key is absent.
    virtual QVariant objectForKey(const QString &key) = 0;
    virtual void setObject(const QVariant &value, const QString &key) = 0;
    virtual void removeObject(const QString &key) = 0;
    // Every key and value of the domain as stored now.
    virtual QVariantMap dictionaryRepresentation() = 0;
    // Persists this process's changes and picks up the others'. Answers whether the store
    // is readable and was written.
    virtual bool synchronize() = 0;
    // Drops this process's change of `key` that was not synchronized (a refused write must not
    // linger and reach the store with the next one).
    virtual void revertObject(const QString &key) = 0;
    // False when the store exists but cannot be read (damaged, cut short, too large, not a
    // file): its keys then read as absent, which must not be taken for a store never written.
    virtual bool isReadable() { return true; }
    // Why the last synchronize() failed, for the user; empty when it did not.
    virtual QString errorString() { return {}; }
    // The XML of a stored value as the store's file holds it (a value of the root dictionary,
    // one tab in, ending in a line feed), when the store keeps it; empty otherwise. Lets a caller
    // that writes the same value elsewhere skip serialising it again.
    virtual QByteArray xmlOfValue(const QString &key) { return {}; }
    // Sets a value given as its XML in that form (a value of the root dictionary, one tab in),
    // as setObject() would set the value it reads as: a store that keeps values as their bytes
    // takes them as they are, without making the value. False (nothing set) when the XML is not
    // one value of the kinds the store reads in one pass.
    virtual bool setXmlOfValue(const QByteArray &xml, const QString &key);
    // Holds the store's write lock until the matching releaseWriteLock() (calls nest): other
    // processes' writes wait meanwhile, so the file read once it is held is still the file when
    // this process writes, and a synchronize() needs no second reading of it. For a read, change
    // and write of a large value. False when the store has no such lock or cannot take it (it
    // then works as it does without).
    virtual bool holdWriteLock() { return false; }
    virtual void releaseWriteLock() {}
    // While the write lock is held: the value of `key` (a list) is about to grow at its end. A
    // store may begin its next file from the current one's bytes at once (on the caller's
    // thread), so that a synchronize() whose only change is that list grown writes only the
    // appended items, and its data has less left to wait for. Without effect otherwise.
    virtual void prepareToAppendTo(const QString &key) { Q_UNUSED(key); }
    // True when the key has a value (this process's changes included), without making it.
    virtual bool containsKey(const QString &key) { return objectForKey(key).isValid(); }
    // The values of these keys (those that have one), as one reading of the store: a store that
    // parses values only when asked for leaves the others unparsed.
    virtual QVariantMap objectsForKeys(const QStringList &keys);

    // Typed conveniences with the usual conversions: numbers and "YES"/"true" texts count as
    // booleans, absent reads as false / 0.
    bool boolForKey(const QString &key);
    qint64 integerForKey(const QString &key);
    QString stringForKey(const QString &key);
    void setBool(bool value, const QString &key) { setObject(QVariant(value), key); }
    void setInteger(qint64 value, const QString &key) { setObject(QVariant(value), key); }
};

// Reads a property-list value as a boolean the way the defaults do: booleans as they are,
// numbers as "not zero", texts "yes"/"true"/a nonzero number.
bool variantAsBool(const QVariant &value);
// True for a boolean or any integral / real number.
bool variantIsNumber(const QVariant &value);
