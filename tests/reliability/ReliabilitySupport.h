#pragma once

// What the reliability tests and their driver program share: the contents each step writes
// (so that a test can name the two contents a file may hold after a kill), running programs,
// and the run length chosen on the command line.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace Reliability {

// The table written by step `step` of a run: the built-in templates, then one row that names
// the step. Every step's table differs from the one before.
QVariantList tableForStep(qint64 step);
// The step a table names, or -1 for a table no step wrote.
qint64 stepOfTable(const QVariant &table);
// The marker template's contents at backup `step`.
QByteArray markerForStep(qint64 step);
const QString markerName = QStringLiteral("Marker.txt");

// The driver program built beside the tests.
QString driverProgram();

struct Run {
    int code = -1; // -1: crashed, killed or timed out
    QString out;
    QString err;
};
// Runs a program to its end (at most timeoutMs), stdin closed.
Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {},
        int timeoutMs = 60000, const std::function<void()> &childSetup = {});
Run cli(const QStringList &arguments, const QProcessEnvironment &environment = {});

// Takes "--long" and "--scale=N" out of argv (before QtTest reads it): the scale is 20 with
// --long, N with --scale, else 1. Every count of a test is multiplied by it; scale 5 gives
// the figures the suite is meant to reach (scripts/reliability.sh runs that by default).
void takeScaleArguments(int &argc, char **argv);
int scale();

// One "figure: value" line on stdout, collected by scripts/reliability.sh.
void figure(const QString &name, const QString &value);

} // namespace Reliability

// A QtTest main that takes the scale arguments first.
#define PN_RELIABILITY_MAIN(TestObject)                                                                                \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        Reliability::takeScaleArguments(argc, argv);                                                                   \
        QCoreApplication app(argc, argv);                                                                                \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
