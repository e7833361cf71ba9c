#include "Sound.h"

#include "bundle/Bundle.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <canberra.h>

namespace {

bool desktopEventSoundsOn()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return true;
    QProcess process;
    process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.sound"),
                              QStringLiteral("event-sounds")});
    if (!process.waitForFinished(500) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(100);
        return true;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed() != QLatin1String("false");
}

} // namespace

CanberraSound::CanberraSound()
{
    if (ca_context_create(&m_context) != CA_SUCCESS)
        m_context = nullptr;
    else
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Papernest", CA_PROP_APPLICATION_ID,
                                "com.tamberlin.papernest", nullptr);
}

CanberraSound::~CanberraSound()
{
    if (m_context)
        ca_context_destroy(m_context);
}

void CanberraSound::play(const QString &name)
{
    if (!m_context || name.isEmpty() || name.contains(QLatin1Char('/')))
        return;
    if (!m_checkedSwitch) {
        m_enabled = desktopEventSoundsOn();
        m_checkedSwitch = true;
    }
    if (!m_enabled)
        return;
    QString file;
    for (const char *type : {"wav", "oga", "ogg"}) {
        file = Bundle::pathForResource(QStringLiteral("sounds/") + name, QLatin1String(type));
        if (!file.isEmpty())
            break;
    }
    if (file.isEmpty())
        return;
    ca_context_play(m_context, 0, CA_PROP_MEDIA_FILENAME, QFile::encodeName(file).constData(), CA_PROP_EVENT_ID,
                    name.toUtf8().constData(), CA_PROP_CANBERRA_CACHE_CONTROL, "volatile", nullptr);
}
