#include "Languages.h"

#include "bundle/Bundle.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <memory>

QStringList SystemLanguages::preferredLanguages()
{
    QStringList languages = QLocale::system().uiLanguages();
    if (languages.isEmpty())
        languages << QStringLiteral("en-US");
    return languages;
}

namespace {
std::unique_ptr<QTranslator> &installed()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}
} // namespace

bool Translations::install(const QStringList &languages)
{
    if (!QCoreApplication::instance())
        return false;
    const QString folder = Bundle::resourcePath() + QStringLiteral("/translations");
    QStringList candidates;
    for (const QString &language : languages) {
        const QString tag = QString(language).replace(QLatin1Char('-'), QLatin1Char('_'));
        candidates << tag << tag.section(QLatin1Char('_'), 0, 0);
    }
    candidates << QStringLiteral("en");
    auto translator = std::make_unique<QTranslator>();
    bool loaded = false;
    for (const QString &candidate : std::as_const(candidates)) {
        if (translator->load(QStringLiteral("papernest_") + candidate, folder)) {
            loaded = true;
            break;
        }
    }
    if (installed())
        QCoreApplication::removeTranslator(installed().get());
    installed().reset();
    if (!loaded)
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed() = std::move(translator);
    return true;
}

QString Translations::text(const QString &key)
{
    const QByteArray id = key.toUtf8();
    const QString translated = qtTrId(id.constData());
    return translated.isEmpty() ? key : translated;
}
