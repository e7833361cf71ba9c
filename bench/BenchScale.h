#pragma once

#include <QString>

// The figures of a large table (BenchScale.cpp).
void figureLargeTable(const QString &binDir, int reps, const QString &work);
