// The message editor on a 4096-character text: setTextWithEntities with 500
// entities beside QTextDocument::setPlainText of the same text, the document
// read back into entities, and one keystroke (insertUserInput) at the end of
// a text with 100 mentions beside QTextCursor::insertText there, once in one
// paragraph (/0) and once in lines of about 80 characters (/1). Prints the
// ratios and the keystroke's time against its 1 ms goal.
#include "textdocumentextension.h"

#include "messenger/text/textentity.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

using CoreApi::TextEntity;

namespace {

// Every benchmark works on one shared editor, attached to a TextEdit that main creates from inline
// QML, and on texts that makeTexts builds once beforehand. The reference benchmarks act on the
// QTextDocument of that same editor, so each run leaves its content behind and those that depend
// on the content set it first. main creates engine, item and editor in that order, runs the
// benchmarks, prints the ratios and tears the three down in reverse.
constexpr int kTextLength = 4096;
constexpr int kEntities = 500;
constexpr int kMentions = 100;
// Keystrokes before the text is reset, so it stays near its size.
constexpr int kKeystrokesPerText = 256;

std::unique_ptr<QQmlEngine> g_engine;
std::unique_ptr<QQuickItem> g_item;
std::unique_ptr<TextDocumentExtension> g_editor;
QString g_text;
QByteArray g_entities;
// One paragraph, and the same in lines.
QString g_mentionTexts[2];
QByteArray g_mentionEntities;

// Words of 3 to 9 letters; entities of every kind on whole words, in order.
void makeTexts()
{
    // The fixed seed gives the same words in every run, so results can be compared.
    QRandomGenerator random(20261217);
    QList<std::pair<int, int>> words;
    while (g_text.size() < kTextLength) {
        // bounded(7) yields 0 to 6, hence 3 to 9 letters. Each word is one random letter repeated,
        // and its recorded range leaves out the space that follows.
        const int length = 3 + int(random.bounded(7));
        words.append({int(g_text.size()), int(g_text.size()) + length});
        g_text += QString(length, QChar(QLatin1Char('a' + char(random.bounded(26))))) + QLatin1Char(' ');
    }
    g_text.truncate(kTextLength);

    QList<TextEntity> list;
    // Integer division: words average seven characters with their space, so 4096 characters hold
    // about 585 words and the stride is 1. The entities then sit on the first 500 words.
    const int stride = words.size() / kEntities;
    for (int i = 0; i < kEntities; ++i) {
        const auto [begin, end] = words.at(i * stride);
        // The five kinds take turns, so 500 entities make 100 of each.
        switch (i % 5) {
        case 0: list.append(TextEntity(TextEntity::Bold, begin, end)); break;
        case 1: list.append(TextEntity(TextEntity::Italic, begin, end)); break;
        case 2: list.append(TextEntity::mention(begin, end, 1000 + i)); break;
        case 3: list.append(TextEntity::textUrl(begin, end, QStringLiteral("https://x.example/%1").arg(i))); break;
        default: list.append(TextEntity(TextEntity::PhoneNumber, begin, end)); break;
        }
    }
    g_entities = TextEntity::listToJson(list);

    QList<TextEntity> mentions;
    // With about 585 words the stride is 5, so the mentions sit on words 0, 5, 10 up to 495, short
    // of the end where the keystrokes go.
    const int mentionStride = words.size() / kMentions;
    for (int i = 0; i < kMentions; ++i) {
        const auto [begin, end] = words.at(i * mentionStride);
        mentions.append(TextEntity::mention(begin, end, 2000 + i));
    }
    g_mentionTexts[0] = g_text;
    g_mentionTexts[1] = g_text;
    // Breaks the text at the first space at or after each multiple of 80. A space is swapped for a
    // newline one for one, so no offset moves and the same mention entities fit both texts.
    for (int i = 80; i < kTextLength; i += 80) {
        const int space = g_text.indexOf(QLatin1Char(' '), i);
        if (space < 0)
            break;
        g_mentionTexts[1][space] = QLatin1Char('\n');
    }
    g_mentionEntities = TextEntity::listToJson(mentions);
}

QTextDocument* document()
{
    return g_editor->document();
}

void BM_SetTextWithEntities(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_editor->setTextWithEntities(g_text, g_entities));
}
BENCHMARK(BM_SetTextWithEntities)->Unit(benchmark::kMicrosecond);

void BM_SetPlainTextReference(benchmark::State& state)
{
    for (auto _ : state)
        document()->setPlainText(g_text);
}
BENCHMARK(BM_SetPlainTextReference)->Unit(benchmark::kMicrosecond);

void BM_GetTextEntitiesData(benchmark::State& state)
{
    // Filled again here, untimed, because the plain text reference may have left the document
    // without entities.
    g_editor->setTextWithEntities(g_text, g_entities);
    for (auto _ : state)
        benchmark::DoNotOptimize(g_editor->getTextEntitiesData());
}
BENCHMARK(BM_GetTextEntitiesData)->Unit(benchmark::kMicrosecond);

// Runs type at the end of the mention text, resetting the text (untimed)
// every kKeystrokesPerText strokes.
template <typename Type>
void typeAtTheEnd(benchmark::State& state, Type type)
{
    const QString& text = g_mentionTexts[state.range(0)];
    int strokes = 0;
    g_editor->setTextWithEntities(text, g_mentionEntities);
    for (auto _ : state) {
        // The first 256 strokes see 0 to 255 here. The next one finds 256, resets the text and
        // sets the count to 1, since that stroke is still to be typed. The text thus grows from
        // 4096 to at most 4352 characters.
        if (strokes++ == kKeystrokesPerText) {
            state.PauseTiming();
            g_editor->setTextWithEntities(text, g_mentionEntities);
            strokes = 1;
            state.ResumeTiming();
        }
        // characterCount includes the final paragraph separator, so one less is the last valid
        // cursor position: 4097 gives 4096.
        type(document()->characterCount() - 1);
    }
}

void BM_InsertUserInputKeystroke(benchmark::State& state)
{
    typeAtTheEnd(state, [](int end) { g_editor->insertUserInput(QStringLiteral("a"), end, end); });
}
BENCHMARK(BM_InsertUserInputKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CursorInsertTextReference(benchmark::State& state)
{
    typeAtTheEnd(state, [](int end) {
        QTextCursor cursor(document());
        cursor.setPosition(end);
        cursor.insertText(QStringLiteral("a"));
    });
}
BENCHMARK(BM_CursorInsertTextReference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before QGuiApplication is constructed, which is when the platform plugin is
    // chosen. A value given by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(g_engine.get());
    component.setData("import QtQuick 2.15\nTextEdit { width: 600; wrapMode: TextEdit.Wrap }", QUrl());
    // create() hands ownership to the caller. It returns null on a QML error, and the cast gives
    // null for anything but an item; either way the run ends here.
    g_item.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!g_item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    g_editor = std::make_unique<TextDocumentExtension>();
    g_editor->setTarget(g_item.get());
    makeTexts();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_SetTextWithEntities", "BM_SetPlainTextReference");
    reporter.printRatio("BM_GetTextEntitiesData", "BM_SetPlainTextReference");
    reporter.printRatio("BM_InsertUserInputKeystroke/0", "BM_CursorInsertTextReference/0");
    reporter.printRatio("BM_InsertUserInputKeystroke/1", "BM_CursorInsertTextReference/1");
    for (const char* name : {"BM_InsertUserInputKeystroke/0", "BM_InsertUserInputKeystroke/1"}) {
        // A benchmark left out by a filter on the command line has no entry, and its line is then
        // skipped.
        const auto keystroke = reporter.times().find(name);
        if (keystroke != reporter.times().end())
            std::printf("%s: %.1f us a keystroke (goal: under 1000 us)\n", name, keystroke->second);
    }
    // The editor goes before the item it targets, and the item before the engine that created it.
    // Left to static destruction, all three would outlive the application object.
    g_editor.reset();
    g_item.reset();
    g_engine.reset();
    benchmark::Shutdown();
    return 0;
}
