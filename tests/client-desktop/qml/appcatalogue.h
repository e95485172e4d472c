#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The program's own catalogue of a locale ("ru_RU"), compiled from its source
// into the directory: its path, empty when it could not be made.
inline QString compiledAppCatalogue(const QTemporaryDir& dir, const QString& locale)
{
    const QString catalogue = dir.filePath(QStringLiteral("client-desktop_%1.qm").arg(locale));
    const int code = QProcess::execute(QStringLiteral(ZORVEK_LRELEASE),
                                       {QStringLiteral("-silent"),
                                        QStringLiteral(ZORVEK_APP_CATALOGUE_DIR "/client-desktop_%1.ts").arg(locale),
                                        QStringLiteral("-qm"), catalogue});
    return code == 0 ? catalogue : QString();
}
