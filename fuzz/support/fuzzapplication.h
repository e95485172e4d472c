#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>

// The application object the readers' Qt classes expect, with every log
// category silenced: a malformed input logs, and the logs would drown the
// fuzzer's own output.
inline void startFuzzApplication(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
}
