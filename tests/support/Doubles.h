#pragma once

// Recording stand-ins for the desktop services, for tests. Install them with
// TestDoubles::install() at the start of a test; every action they are asked for is appended,
// in order, to one shared log ("open:<path>", "reveal:<path>", "url:<url>", "sound:<name>",
// "post:<name>") so a test can assert the order of what happened.

#include "Platform.h"
#include "appearance/Appearance.h"
#include "defaults/Defaults.h"
#include "locale/Languages.h"
#include "notifications/NotificationCenter.h"
#include "sound/Sound.h"
#include "workspace/Workspace.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

class ActionLog
{
public:
    static ActionLog &instance();
    void append(const QString &entry);
    QStringList entries();
    void clear();

private:
    QMutex m_mutex;
    QStringList m_entries;
};

class RecordingWorkspace final : public Workspace
{
public:
    bool openFile(const QString &path) override;
    void revealFile(const QString &path) override;
    bool openUrl(const QUrl &url) override;
    QStringList iconNamesForFile(const QString &path) override;
    bool isApplicationRunning(const QString &bundleIdentifier) override { return running.contains(bundleIdentifier); }
    QStringList running;
};

class RecordingSound final : public Sound
{
public:
    void play(const QString &name) override;
};

class FakeAppearance final : public Appearance
{
public:
    bool prefersDark() override { return dark; }
    void setDark(bool value)
    {
        dark = value;
        Q_EMIT changed();
    }
    bool dark = false;
};

class FakeLanguages final : public Languages
{
public:
    explicit FakeLanguages(QStringList languages) : list(std::move(languages)) {}
    QStringList preferredLanguages() override { return list; }
    QStringList list;
};

// An in-memory defaults domain.
class MemoryDefaults final : public Defaults
{
public:
    QVariant objectForKey(const QString &key) override;
    void setObject(const QVariant &value, const QString &key) override;
    void removeObject(const QString &key) override;
    QVariantMap dictionaryRepresentation() override;
    bool synchronize() override { return true; }
    void revertObject(const QString &) override {} // every change is stored at once

private:
    QMutex m_mutex;
    QVariantMap m_values;
};

// Delivers posts to this process's observers on the next turn of the event loop, and logs them.
class RecordingDistributedCenter final : public DistributedNotificationCenter
{
    Q_OBJECT
public:
    void post(const QString &name) override;
    void addObserver(QObject *observer, const QMetaMethod &handler, const QString &name) override;
    void removeObserver(QObject *observer, const QString &name) override;
    bool flush() override { return true; }
    QStringList posted;

private:
    QList<Observation> m_observations;
};

namespace TestDoubles {
// Installs the recording workspace and sound, a light appearance and English (US) languages,
// and clears the log. The defaults stay the real file-backed ones (tests run in a temporary
// HOME); the distributed centre stays the real one unless `recordDistributed` is set.
void install(bool recordDistributed = false);
FakeAppearance &appearance();
FakeLanguages &languages();
RecordingDistributedCenter *distributedCenter();
} // namespace TestDoubles
