#include "Environment.h"

#include "Platform.h"
#include "defaults/Defaults.h"
#include "locale/Languages.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QtTest>

class TestEnvironmentHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void darkMode_data();
    void darkMode();
    void languages_data();
    void languages();
    void popUpStates_data();
    void popUpStates();
    void localizedStrings_data();
    void localizedStrings();
};

void TestEnvironmentHelpers::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
}

void TestEnvironmentHelpers::darkMode_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("desktopDark");
    QTest::addColumn<bool>("expected");
    QTest::newRow("absent, light desktop") << QVariant() << false << false;
    QTest::newRow("absent, dark desktop") << QVariant() << true << true;
    QTest::newRow("Dark") << QVariant(QStringLiteral("Dark")) << false << true;
    QTest::newRow("dark") << QVariant(QStringLiteral("dark")) << false << true;
    QTest::newRow("Light stored wins") << QVariant(QStringLiteral("Light")) << true << false;
}

void TestEnvironmentHelpers::darkMode()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, desktopDark);
    QFETCH(bool, expected);
    Defaults &defaults = Platform::standardDefaults();
    defaults.setObject(stored, QStringLiteral("AppleInterfaceStyle"));
    TestDoubles::appearance().dark = desktopDark;
    QCOMPARE(isDarkMode(), expected);
    defaults.removeObject(QStringLiteral("AppleInterfaceStyle"));
}

void TestEnvironmentHelpers::languages_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("spanish");
    QTest::newRow("Spain") << QStringList{QStringLiteral("es-ES"), QStringLiteral("en")} << "es-es" << true;
    QTest::newRow("plain es") << QStringList{QStringLiteral("es")} << "es" << true;
    QTest::newRow("Mexico") << QStringList{QStringLiteral("es-MX")} << "es-mx" << false;
    QTest::newRow("English first") << QStringList{QStringLiteral("en-US"), QStringLiteral("es-ES")} << "en-us" << false;
    QTest::newRow("none") << QStringList{} << "" << false;
}

void TestEnvironmentHelpers::languages()
{
    QFETCH(QStringList, preferred);
    QFETCH(QString, language);
    QFETCH(bool, spanish);
    TestDoubles::languages().list = preferred;
    QCOMPARE(preferredLanguage(), language);
    QCOMPARE(isSpanishUser(), spanish);
}

void TestEnvironmentHelpers::popUpStates_data()
{
    QTest::addColumn<qint64>("raw");
    QTest::addColumn<bool>("namesCase");
    QTest::addColumn<int>("behaviour");
    QTest::newRow("0") << qint64(0) << true << int(PNPopUpState::transient);
    QTest::newRow("1") << qint64(1) << true << int(PNPopUpState::semiTransient);
    QTest::newRow("2") << qint64(2) << true << int(PNPopUpState::applicationDefined);
    QTest::newRow("3") << qint64(3) << false << int(PNPopUpState::transient);
    QTest::newRow("7") << qint64(7) << false << int(PNPopUpState::transient);
    QTest::newRow("-1") << qint64(-1) << false << int(PNPopUpState::transient);
}

void TestEnvironmentHelpers::popUpStates()
{
    QFETCH(qint64, raw);
    QFETCH(bool, namesCase);
    QFETCH(int, behaviour);
    const auto state = popUpStateFromRawValue(raw);
    QCOMPARE(state.has_value(), namesCase);
    if (state)
        QCOMPARE(qint64(*state), raw);
    QCOMPARE(int(popUpStateForStoredValue(raw)), behaviour);
}

void TestEnvironmentHelpers::localizedStrings_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("English") << "en-US" << "warning" << "Warning";
    QTest::newRow("Spanish") << "es-ES" << "warning" << "Aviso";
    QTest::newRow("Spanish, Mexico") << "es-MX" << "OK" << "Aceptar";
    QTest::newRow("French falls back to English") << "fr-FR" << "exitApp" << "Quit";
    QTest::newRow("missing key answers the key") << "es-ES" << "noSuchKey" << "noSuchKey";
}

void TestEnvironmentHelpers::localizedStrings()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QVERIFY(Translations::install({language}));
    QCOMPARE(localizedString(key), text);
}

QTEST_GUILESS_MAIN(TestEnvironmentHelpers)
#include "tst_environment.moc"
