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

// The initialisation of a target that needs nothing but the application.
#define ZORVEK_FUZZ_APPLICATION()                                     \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)      \
    {                                                                 \
        startFuzzApplication(argc, argv);                             \
        return 0;                                                     \
    }
