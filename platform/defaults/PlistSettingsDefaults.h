#pragma once

#include "Defaults.h"

#include <QMutex>
#include <QSettings>

#include <memory>

// Linux backend of a defaults domain: QSettings over an XML property-list file.
//
// QSettings takes "<file>.lock" while it writes, re-reads the file when another process has
// changed it, lays this process's changed keys over the fresh contents and replaces the file
// atomically, so concurrent writers of different keys keep every key and readers never see a
// half-written file. Every read first re-syncs, so a value written and synchronized by another
// process is seen by the next read here.
class PlistSettingsDefaults final : public Defaults
{
public:
    explicit PlistSettingsDefaults(const QString &filePath);

    QVariant objectForKey(const QString &key) override;
    void setObject(const QVariant &value, const QString &key) override;
    void removeObject(const QString &key) override;
    QVariantMap dictionaryRepresentation() override;
    bool synchronize() override;

    QString filePath() const { return m_path; }

    // The QSettings format that stores a settings map as one XML property-list dictionary.
    static QSettings::Format plistFormat();

private:
    QString m_path;
    QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};
