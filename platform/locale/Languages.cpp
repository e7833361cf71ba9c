#include "Languages.h"

#include "bundle/Bundle.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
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

std::unique_ptr<QTranslator> &installedQt()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

QString &installedQtName()
{
    static QString name;
    return name;
}

// Qt's catalogue for the first language that has one; English first means Qt's own texts.
void installQtCatalogue(const QStringList &languages)
{
    if (installedQt())
        QCoreApplication::removeTranslator(installedQt().get());
    installedQt().reset();
    installedQtName().clear();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    for (const QString &language : languages) {
        const QString tag = QString(language).replace(QLatin1Char('-'), QLatin1Char('_'));
        const QString base = tag.section(QLatin1Char('_'), 0, 0).toLower();
        if (base == QLatin1String("en") || base == QLatin1String("c"))
            return;
        for (const QString &candidate : {tag, base}) {
            if (translator->load(QStringLiteral("qtbase_") + candidate, folder)) {
                // load() also tries shorter names: report the file it took.
                installedQtName() = QFileInfo(translator->filePath()).completeBaseName();
                QCoreApplication::installTranslator(translator.get());
                installedQt() = std::move(translator);
                return;
            }
        }
    }
}
} // namespace

QString Translations::qtCatalogue()
{
    return installedQtName();
}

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
    installQtCatalogue(languages);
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

QString TemplateDisplayNames::displayName(const QString &templateName, bool spanish)
{
    if (!spanish)
        return templateName;
    static const QHash<QString, QString> spanishNames = {
        {QStringLiteral("Data.json"), QStringLiteral("Datos.json")},
        {QStringLiteral("Document.docx"), QStringLiteral("Documento.docx")},
        {QStringLiteral("Document.odt"), QStringLiteral("Documento.odt")},
        {QStringLiteral("Drawing.svg"), QStringLiteral("Dibujo.svg")},
        {QStringLiteral("Presentation.odp"), QStringLiteral("Presentación.odp")},
        {QStringLiteral("Presentation.pptx"), QStringLiteral("Presentación.pptx")},
        {QStringLiteral("Rich Text.rtf"), QStringLiteral("Texto enriquecido.rtf")},
        {QStringLiteral("Spreadsheet.ods"), QStringLiteral("Hoja de cálculo.ods")},
        {QStringLiteral("Spreadsheet.xlsx"), QStringLiteral("Hoja de cálculo.xlsx")},
        {QStringLiteral("Table.csv"), QStringLiteral("Tabla.csv")},
        {QStringLiteral("Text.txt"), QStringLiteral("Texto.txt")},
        {QStringLiteral("Web Page.html"), QStringLiteral("Página web.html")},
    };
    return spanishNames.value(templateName, templateName);
}
