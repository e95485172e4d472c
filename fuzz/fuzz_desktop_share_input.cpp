// What is dropped on or pasted into a chat: the drop's value (bytes, text or
// URLs) given to the share helper, or the clipboard's data in the formats a
// source program offers. Input: a selector byte (bits 0 and 1 the kind, bits
// 2 to 4 the clipboard format), then the data. Only local files are looked
// at, so the URLs name files that do not exist.
#include "support/fuzzinput.h"

#include "ui/sharehelper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QUrl>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never torn down: the offscreen platform's screens would be reported as
    // leaks of the application's end, which is no input's doing.
    static QGuiApplication* const application = new QGuiApplication(*argc, *argv);
    Q_UNUSED(application)
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ShareHelper* const helper = new ShareHelper;
    ShareHelper& share = *helper;
    static const char* const formats[] = {"image/png", "image/bmp", "image/jpeg", "image/gif",
                                          "application/x-qt-image", "text/uri-list", "image/x-icon", "text/plain"};
    FuzzInput input(data, size);
    const quint8 selector = input.takeByte();
    const QByteArray bytes = input.rest();
    switch (selector & 3) {
    case 0:
        share.setInput(QVariant(bytes));
        break;
    case 1:
        share.setInput(QVariant(QString::fromUtf8(bytes)));
        break;
    case 2: {
        QList<QUrl> urls;
        for (const QByteArray& line : bytes.split('\n'))
            urls << QUrl(QString::fromUtf8(line));
        share.setInput(QVariant::fromValue(urls));
        break;
    }
    default: {
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(formats[(selector >> 2) & 7]), bytes);
        QGuiApplication::clipboard()->setMimeData(mime);
        share.processClipboard();
        share.canShare();
        break;
    }
    }
    share.accept();
    share.removeFilesWithError();
    share.clear();
    return 0;
}
