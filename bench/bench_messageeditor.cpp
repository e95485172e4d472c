// One keystroke in the conversation's message editor holding a draft of
// 1,000 characters, beside the same keystroke in a plain TextEdit of the same
// width holding the same text, in the same run: a letter typed at the end
// and taken back with Backspace, each a keystroke, with what the turn of the
// event loop after it runs (the draft written to the chat presenter, whose
// echo comes back from the chat service as the core's would). Goal: within
// 2 times the plain TextEdit. Run on an X display (scripts/with-xvfb.sh).
#include "qmlscene.h"
#include "ratioreporter.h"

#include "presenters/chatpresenter.h"
#include "repositories/chatrepository.h"
#include "serviceregistry.h"
#include "services/servicelookup.h"
#include "support/desktop/contactmodeltestbed.h"
#include "support/desktop/recordingchatservice.h"
#include "ui/uiservice_qml.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace {

constexpr qint64 kEditorBenchSelf = 1;
constexpr qint64 kEditorBenchChat = 10;
constexpr int kEditorBenchDraftLength = 1000;

// The core's answer to a stored draft: the chat's copy, then its notice, a
// turn later.
class EchoingChatService : public RecordingChatService
{
public:
    ChatRepository* chats = nullptr;
    void updateChatDraft(qint64 chatId, const ChatDraft& draft) override
    {
        QMetaObject::invokeMethod(
            chats,
            [this, chatId, draft] {
                if (const QSharedPointer<Chat> chat = chats->getChatById(chatId)) {
                    chat->setDraft(draft);
                    emit chats->chatDraftChanged(chatId);
                }
            },
            Qt::QueuedConnection);
    }
};

const char kEditorScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import "file://%1/ChatList"
Window {
    width: 800; height: 300; visible: true
    property alias input: editor.editorInput
    MessageEditor { id: editor; width: parent.width; anchors.bottom: parent.bottom; presenter: chatPresenter }
}
)";

// The references: a plain TextEdit of the editor's width, in the default
// font and in the design's body font (whose shaping is most of a keystroke's
// cost in any editor that uses it).
const char kPlainScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import com.desktop.controls 1.0
Window {
    width: 800; height: 300; visible: true
    property alias input: edit
    TextEdit { id: edit; width: 700; anchors.bottom: parent.bottom; wrapMode: TextEdit.Wrap; textFormat: TextEdit.PlainText
               text: draftText; font: designFont ? Style.bodyFont : Qt.application.font }
}
)";

QString editorBenchDraft()
{
    QString text;
    const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit ");
    while (text.size() < kEditorBenchDraftLength)
        text += words;
    text.truncate(kEditorBenchDraftLength);
    return text;
}

struct EditorBed
{
    ContactModelTestBed contacts;
    ChatRepository* chats = nullptr;
    EchoingChatService chatService;
    RecordingContactService contactService;
    QSharedPointer<Chat> chat;
    std::unique_ptr<ChatPresenter> presenter;
    bool ready = false;

    EditorBed()
    {
        if (!contacts.setUp() || !contacts.knowSelf(kEditorBenchSelf))
            return;
        chats = new ChatRepository(contacts.test.service);
        if (!ServiceRegistry::instance().add<ChatRepository>(chats))
            return;
        chatService.chats = chats;
        ChatServiceLookup::set([this] { return &chatService; });
        ContactServiceLookup::set([this] { return &contactService; });
        contactService.self = kEditorBenchSelf;
        chat = chats->getChatById(kEditorBenchChat);
        chat->setType(Chat::GroupChat);
        chat->setEncrypted(true);
        chat->setName(QStringLiteral("Team"));
        chat->setMembers({ChatMember{kEditorBenchSelf, Chat::User, QString()}});
        chat->setLoaded();
        ready = true;
    }
    // Each run from the same draft, with a presenter that knows no other.
    void restart()
    {
        presenter.reset();
        QCoreApplication::processEvents();
        ChatDraft draft;
        draft.text = editorBenchDraft();
        chat->setDraft(draft);
        presenter = std::make_unique<ChatPresenter>();
        presenter->setChatId(kEditorBenchChat);
    }
    ~EditorBed()
    {
        presenter.reset();
        chat.reset();
        ChatServiceLookup::set({});
        ContactServiceLookup::set({});
        ServiceRegistry::instance().remove<ChatRepository>();
        contacts.tearDown();
    }
};

EditorBed* g_editorBed = nullptr;

enum class EditorBenchScene { MessageEditor, PlainTextEdit, PlainTextEditDesignFont };

void keystrokes(benchmark::State& state, EditorBenchScene kind)
{
    const bool messageEditor = kind == EditorBenchScene::MessageEditor;
    g_editorBed->restart();
    QQmlEngine engine;
    qmlscene::prepareEngine(&engine);
    engine.rootContext()->setContextProperty(QStringLiteral("chatPresenter"), g_editorBed->presenter.get());
    engine.rootContext()->setContextProperty(QStringLiteral("draftText"), editorBenchDraft());
    engine.rootContext()->setContextProperty(QStringLiteral("designFont"),
                                             kind == EditorBenchScene::PlainTextEditDesignFont);
    QQmlComponent component(&engine);
    const QString scene = messageEditor ? QString::fromLatin1(kEditorScene).arg(QStringLiteral(ZORVEK_QML_SOURCE_DIR))
                                        : QString::fromLatin1(kPlainScene);
    component.setData(scene.toUtf8(), QUrl(QStringLiteral("qrc:/bench/editor.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    auto* input = root->property("input").value<QQuickItem*>();
    if (!input || input->property("length").toInt() != kEditorBenchDraftLength) {
        state.SkipWithError(qPrintable(QStringLiteral("the editor holds %1 characters of the draft")
                                           .arg(input ? input->property("length").toInt() : -1)));
        return;
    }
    window->requestActivate();
    if (!QTest::qWaitForWindowExposed(window)) {
        state.SkipWithError("the window was not shown");
        return;
    }
    input->forceActiveFocus();
    input->setProperty("cursorPosition", kEditorBenchDraftLength);
    QCoreApplication::processEvents();
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            QTest::keyClick(window, Qt::Key_Backspace);
        else
            QTest::keyClick(window, Qt::Key_A, Qt::NoModifier);
        QCoreApplication::processEvents();
        typed = !typed;
    }
    QCoreApplication::processEvents();
    const int length = input->property("length").toInt();
    if (length != kEditorBenchDraftLength + (typed ? 1 : 0))
        state.SkipWithError(qPrintable(QStringLiteral("the editor holds %1 characters").arg(length)));
}

void BM_MessageEditorKeystroke(benchmark::State& state) { keystrokes(state, EditorBenchScene::MessageEditor); }
BENCHMARK(BM_MessageEditorKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(3000);
void BM_PlainTextEditKeystroke(benchmark::State& state) { keystrokes(state, EditorBenchScene::PlainTextEdit); }
BENCHMARK(BM_PlainTextEditKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(3000);
void BM_PlainTextEditDesignFontKeystroke(benchmark::State& state)
{
    keystrokes(state, EditorBenchScene::PlainTextEditDesignFont);
}
BENCHMARK(BM_PlainTextEditDesignFontKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The program's types, then the tests' singletons in place of the
    // program's own.
    UiService_QML::registerQmlTypes();
    qmlscene::prepareProcess();
    benchmark::Initialize(&argc, argv);
    EditorBed bed;
    if (!bed.ready) {
        std::fprintf(stderr, "the chat presenter's repositories did not start\n");
        return 1;
    }
    g_editorBed = &bed;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_MessageEditorKeystroke/iterations:3000", "BM_PlainTextEditKeystroke/iterations:3000");
    reporter.printRatio("BM_MessageEditorKeystroke/iterations:3000",
                        "BM_PlainTextEditDesignFontKeystroke/iterations:3000");
    std::printf("goal: BM_MessageEditorKeystroke within 2 times a plain TextEdit\n");
    return 0;
}
