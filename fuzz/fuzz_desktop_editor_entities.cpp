// The message editor showing a received text with its entity document, then
// edited and read back. Input: a flags byte (bit 0: links enabled, as in a
// message bubble), the text in UTF-8 up to a zero byte, the entity document.
#include "support/fuzzinput.h"

#include "textdocumentextension.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTextDocument>

#include <cstdlib>

namespace {

TextDocumentExtension* editor = nullptr;

}  // namespace

// The application, the font configuration's caches and the offscreen
// platform's screen live until the process ends and are never freed: no
// finding. An input that leaks is still found by the fuzzer's own check.
extern "C" const char* __asan_default_options()
{
    return "leak_check_at_exit=0";
}
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libqoffscreen.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    static QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nTextEdit {}", QUrl());
    static QQuickItem* item = qobject_cast<QQuickItem*>(component.create());
    if (!item)
        std::abort();
    static TextDocumentExtension extension;
    extension.setTarget(item);
    if (!extension.document())
        std::abort();
    editor = &extension;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 flags = input.takeByte();
    const QByteArray rest = input.rest();
    const int zero = rest.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? rest : rest.left(zero));
    const QByteArray entities = zero < 0 ? QByteArray() : rest.mid(zero + 1);

    editor->setLinksEnabled(flags & 1);
    // Entities format the text; they never change it.
    QTextDocument* document = editor->document();
    editor->setTextWithEntities(text, QByteArray());
    const QString plain = document->toPlainText();
    editor->setTextWithEntities(text, entities);
    if (document->toPlainText() != plain)
        std::abort();
    const QByteArray written = editor->getTextEntitiesData();

    // Edits at positions taken from the flags, inside and outside the text.
    const int length = document->characterCount() - 1;
    const int at = length ? (flags >> 1) % (length + 2) - 1 : 0;
    editor->getMentionTermAt(at);
    editor->getLinkUrlAt(at);
    editor->getLinkUrlAt(at, at + 3);
    editor->getLinkTextAt(at);
    editor->toggleBold(at, at + 2);
    editor->insertUserInput(QStringLiteral("-"), at, at);
    editor->insertUserInput(QStringLiteral("-"), at + 1, at + 1);
    editor->processEditorKeyEvent(Qt::Key_Backspace, Qt::NoModifier, QString(), at + 1, at + 1);
    editor->processEditorKeyEvent(Qt::Key_Delete, Qt::NoModifier, QString(), at, at + 4);
    editor->completeMention(at, Int64(7), QStringLiteral("Name"));
    editor->updateOrInsertLink(at, QStringLiteral("link"), QStringLiteral("x.example"));
    editor->getTextEntitiesData();

    // What the editor wrote shows the same text again.
    const QString edited = document->toPlainText();
    const QByteArray editedEntities = editor->getTextEntitiesData();
    editor->setTextWithEntities(edited, QByteArray());
    const QString editedPlain = document->toPlainText();
    if (!editor->setTextWithEntities(edited, editedEntities) || document->toPlainText() != editedPlain)
        std::abort();
    editor->setTextWithEntities(text, written);
    return 0;
}
