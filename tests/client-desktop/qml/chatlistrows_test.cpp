#include "appcatalogue.h"
#include "chatlistscene.h"
#include "qmlgrab.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardItemModel>
#include <QStyleHints>
#include <QTranslator>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The design's row measures: the row's side padding and the gaps between
// its marks and between a line's text and its marks.
constexpr qreal kRowPadding = 12;
constexpr qreal kMarkGap = 4;
constexpr qreal kTextGap = 8;
// A row's height in the list.
constexpr qreal kRowHeight = 64;

// What a row shows at its right: the marks beside the title (pinned, muted,
// the time) and the counters beside the second line (mentioned, unread).
struct RowMarksCase
{
    const char* name;
    bool pinned;
    bool muted;
    const char* time;
    int mentions;
    int unread;
};

const RowMarksCase kRowMarks[] = {
    {"nothing", false, false, "", 0, 0},
    {"time", false, false, "10:42", 0, 0},
    {"pinned", true, false, "10:42", 0, 0},
    {"muted", false, true, "Yesterday", 0, 3},
    {"pinned and muted", true, true, "10:42", 0, 0},
    {"pinned and muted, no time", true, true, "", 0, 0},
    {"mentioned", false, false, "Mon", 1, 0},
    {"mentioned, unread", false, false, "12/31/2025", 2, 1500},
    {"unread", false, false, "10:42", 0, 7},
};

// A row's shown items of one line from left to right, in the row's
// coordinates.
std::vector<QRectF> shownInOrder(QQuickItem* row, QQuickItem* line)
{
    std::vector<QRectF> shown;
    const auto children = line->childItems();
    for (QQuickItem* child : children) {
        if (child->isVisible())
            shown.push_back(child->mapRectToItem(row, QRectF(0, 0, child->width(), child->height())));
    }
    std::sort(shown.begin(), shown.end(), [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
    return shown;
}

class ChatListRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qmlscene::prepareProcess();
        qmlscene::prepareEngine(&engine);
    }

    // The chat list of the given chats in a window of a chats panel's size.
    void showList(std::unique_ptr<QObject> model)
    {
        chats = std::move(model);
        QString errors;
        root = chatlistscene::shown(engine, QSize(380, 640), chats.get(), &errors);
        ASSERT_TRUE(root) << qPrintable(errors);
        window = qobject_cast<QQuickWindow*>(root.get());
        list = root->property("list").value<QQuickItem*>();
    }

    // One row in a window of a chats panel's width, with the QML of its
    // further properties; null when it does not show.
    QQuickItem* showRow(const char* properties)
    {
        QString errors;
        root = qmlgrab::create(engine,
                               QByteArray("import QtQuick 2.15\nimport QtQuick.Window 2.15\nimport \"qrc:/qml/ChatsPanel\"\n"
                                          "Window { width: 380; height: 64; property alias row: row\n"
                                          "  ChatListDelegate { id: row; width: 380; height: 64; chatName: \"Anna Karenina\"")
                                   + properties + " } }",
                               QUrl(QStringLiteral("qrc:/chatlistrows.qml")), &errors);
        EXPECT_TRUE(root) << qPrintable(errors);
        if (!root)
            return nullptr;
        window = qobject_cast<QQuickWindow*>(root.get());
        window->show();
        return QTest::qWaitForWindowExposed(window) ? root->property("row").value<QQuickItem*>() : nullptr;
    }

    QQmlEngine engine;
    std::unique_ptr<QObject> chats;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
    QQuickItem* list = nullptr;
};

// Whichever marks a row shows, they sit side by side at its right edge, a
// small gap apart, with no gap left where one is hidden, and the title and
// the second line end before them; the same row given another chat's marks
// (as the list reuses its rows) is laid out for them at once.
TEST_F(ChatListRowsTest, MarksSitSideBySideAtTheRightWhicheverAreShown)
{
    QQuickItem* row = showRow("; preview: \"See you tomorrow at ten\"");
    ASSERT_TRUE(row);
    QQuickItem* title = qmlgrab::itemNamed(row, QStringLiteral("chatTitle"));
    QQuickItem* subtitle = qmlgrab::itemNamed(row, QStringLiteral("chatSubtitle"));
    QQuickItem* mute = qmlgrab::itemNamed(row, QStringLiteral("mutedMark"));
    QQuickItem* unread = qmlgrab::itemNamed(row, QStringLiteral("unreadCounter"));
    ASSERT_TRUE(title && subtitle && mute && unread);

    for (const RowMarksCase& c : kRowMarks) {
        row->setProperty("pinned", c.pinned);
        row->setProperty("muted", c.muted);
        row->setProperty("time", QString::fromLatin1(c.time));
        row->setProperty("mentionCount", c.mentions);
        row->setProperty("unreadCount", c.unread);
        // Read before any frame or polish: what the row shows holds as soon
        // as it was given the chat.
        const std::pair<QQuickItem*, QQuickItem*> lines[] = {{title, mute->parentItem()},
                                                              {subtitle, unread->parentItem()}};
        const int expected[] = {int(c.pinned) + int(c.muted) + int(*c.time != '\0'),
                                int(c.mentions > 0) + int(c.unread > 0)};
        for (int line = 0; line < 2; ++line) {
            QQuickItem* text = lines[line].first;
            const std::vector<QRectF> marks = shownInOrder(row, lines[line].second);
            ASSERT_EQ(int(marks.size()), expected[line]) << c.name << ", line " << line;
            const qreal textRight = text->mapRectToItem(row, QRectF(0, 0, text->width(), 0)).right();
            if (marks.empty()) {
                // The title keeps its gap before the (empty) marks; the
                // second line runs on to the padding.
                EXPECT_DOUBLE_EQ(textRight, row->width() - kRowPadding - (line == 0 ? kTextGap : 0))
                    << c.name << ", line " << line;
                continue;
            }
            EXPECT_DOUBLE_EQ(marks.back().right(), row->width() - kRowPadding) << c.name << ", line " << line;
            for (size_t i = 1; i < marks.size(); ++i)
                EXPECT_DOUBLE_EQ(marks[i].left() - marks[i - 1].right(), kMarkGap) << c.name << ", line " << line;
            EXPECT_DOUBLE_EQ(textRight, marks.front().left() - kTextGap) << c.name << ", line " << line;
            // Hidden with all around it (a panel showing something else),
            // the row keeps its layout: nothing is laid out anew.
            row->setVisible(false);
            const qreal hiddenRight = text->mapRectToItem(row, QRectF(0, 0, text->width(), 0)).right();
            row->setVisible(true);
            EXPECT_DOUBLE_EQ(hiddenRight, textRight) << c.name << ", line " << line << ", hidden";
            // Each mark is on its line: centred on the text beside it.
            for (const QRectF& mark : marks) {
                const qreal textCentre = text->mapToItem(row, QPointF(0, text->height() / 2)).y();
                EXPECT_LE(std::abs(mark.center().y() - textCentre), 2.0) << c.name << ", line " << line;
            }
        }
    }
}

// A reader hears a row's marks once, in the row's name, in the program's
// words (the counts in words, the mention said where its mark shows), and
// finds nothing inside the row that says them again.
TEST_F(ChatListRowsTest, AReaderHearsTheRowsMarksOnceInItsName)
{
    QTemporaryDir compiled;
    ASSERT_TRUE(compiled.isValid());
    QTranslator english;
    ASSERT_TRUE(english.load(compiledAppCatalogue(compiled, QStringLiteral("en_US"))));
    QCoreApplication::installTranslator(&english);
    const struct Restore
    {
        ~Restore() { QCoreApplication::removeTranslator(translator); }
        QTranslator* translator;
    } restore{&english};
    QQuickItem* row = showRow("; sender: \"Bob\"; preview: \"See you tomorrow\"");
    ASSERT_TRUE(row);
    struct Case
    {
        int mentions;
        int unread;
        bool muted;
        const char* name;
    };
    const Case cases[] = {
        {1, 2, false, "Anna Karenina, 2 unread messages, you were mentioned, Bob: See you tomorrow"},
        {1, 1, true, "Anna Karenina, 1 unread message, you were mentioned, muted, Bob: See you tomorrow"},
        {3, 0, false, "Anna Karenina, you were mentioned, Bob: See you tomorrow"},
        // The badge shortens it ("1.5K"), the reader has it whole.
        {0, 1500, false, "Anna Karenina, 1500 unread messages, Bob: See you tomorrow"},
    };
    for (const Case& c : cases) {
        row->setProperty("mentionCount", c.mentions);
        row->setProperty("unreadCount", c.unread);
        row->setProperty("muted", c.muted);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row);
        ASSERT_TRUE(face) << c.name;
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromLatin1(c.name));
        QStringList inside;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* parent) {
            for (int i = 0; i < parent->childCount(); ++i) {
                if (QAccessibleInterface* child = parent->child(i)) {
                    inside << child->text(QAccessible::Name);
                    walk(child);
                }
            }
        };
        walk(face);
        const QString heard = inside.join(QLatin1Char('|'));
        EXPECT_FALSE(heard.contains(QLatin1String("unread"), Qt::CaseInsensitive)) << c.name << ": " << qPrintable(heard);
        EXPECT_FALSE(heard.contains(QLatin1String("mentioned"), Qt::CaseInsensitive)) << c.name << ": " << qPrintable(heard);
    }
}

// Where a shortened second line shows its ellipsis: at either end, or just
// after the words of our own before the cut text ("You: ", "Draft: ").
enum class EllipsisAt { RightEnd, LeftEnd, AfterPrefix };

struct ShortenedLineCase
{
    const char* name;
    QString sender;
    QString preview;
    QString draft;
    const char* prefix;
    EllipsisAt at;
};

// The columns of a line's picture that hold ink, as runs: a glyph, or the
// parts of one, with the rows its ink spans.
struct InkRun
{
    int left;
    int right;
    int top;
    int bottom;
};

std::vector<InkRun> inkRuns(const QImage& line, QRgb background)
{
    const auto inked = [&](int x, int y) {
        const QRgb p = line.pixel(x, y);
        return std::max({std::abs(qRed(p) - qRed(background)), std::abs(qGreen(p) - qGreen(background)),
                         std::abs(qBlue(p) - qBlue(background))})
               > 40;
    };
    std::vector<InkRun> runs;
    for (int x = 0; x < line.width(); ++x) {
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < line.height(); ++y) {
            if (inked(x, y)) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
        if (top < 0)
            continue;
        if (!runs.empty() && runs.back().right == x - 1) {
            InkRun& run = runs.back();
            run.right = x;
            run.top = std::min(run.top, top);
            run.bottom = std::max(run.bottom, bottom);
        } else {
            runs.push_back({x, x, top, bottom});
        }
    }
    return runs;
}

// The ellipsis among the runs: dots low on the line, close together (drawn
// small they may touch), wider than one full stop. Its first and one past
// its last run; {-1, -1} when there is none.
std::pair<int, int> ellipsisRuns(const std::vector<InkRun>& runs)
{
    if (runs.empty())
        return {-1, -1};
    int top = runs.front().top;
    int bottom = runs.front().bottom;
    for (const InkRun& run : runs) {
        top = std::min(top, run.top);
        bottom = std::max(bottom, run.bottom);
    }
    const auto low = [&](const InkRun& run) { return run.bottom - run.top <= 3 && run.top * 2 > top + bottom; };
    for (size_t i = 0; i < runs.size(); ++i) {
        size_t end = i;
        while (end < runs.size() && low(runs[end]) && (end == i || runs[end].left - runs[end - 1].right <= 4))
            ++end;
        if (end > i && runs[end - 1].right - runs[i].left >= 5)
            return {int(i), int(end)};
    }
    return {-1, -1};
}

// A second line too long for the row is cut at its logical end, whatever
// the script: the ellipsis stands where the text was cut. A right-to-left
// text after "You: " or "Draft: " reads from the right, so its cut end and
// the ellipsis are beside the prefix, not beside its first word; and a
// right-to-left sender's name turns no left-to-right preview around.
TEST_F(ChatListRowsTest, AShortenedSecondLineShowsItsEllipsisWhereTheTextWasCut)
{
    // "Shalom, what is new with you this week, my dear friend" in Hebrew,
    // twice: longer than any row.
    const QString hebrew = QString::fromUtf8(
                               "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\x9e\xd7\x94 \xd7\x97\xd7\x93\xd7\xa9 "
                               "\xd7\x90\xd7\xa6\xd7\x9c\xd7\x9a \xd7\x94\xd7\xa9\xd7\x91\xd7\x95\xd7\xa2 "
                               "\xd7\x97\xd7\x91\xd7\xa8 \xd7\x99\xd7\xa7\xd7\xa8 ")
                               .repeated(2);
    const QString english = QStringLiteral("See you tomorrow at ten in front of the old station building");
    const QString hebrewName = QString::fromUtf8("\xd7\x91\xd7\x95\xd7\x91");
    const ShortenedLineCase cases[] = {
        {"own, left to right", QStringLiteral("You"), english, QString(), "You: ", EllipsisAt::RightEnd},
        {"own, right to left", QStringLiteral("You"), hebrew, QString(), "You: ", EllipsisAt::AfterPrefix},
        {"draft, right to left", QString(), english, hebrew, "Draft: ", EllipsisAt::AfterPrefix},
        {"right-to-left sender", hebrewName, english, QString(), "", EllipsisAt::RightEnd},
        {"no sender, right to left", QString(), hebrew, QString(), "", EllipsisAt::LeftEnd},
    };

    QQuickItem* row = showRow("");
    ASSERT_TRUE(row);
    QQuickItem* subtitle = qmlgrab::itemNamed(row, QStringLiteral("chatSubtitle"));
    ASSERT_TRUE(subtitle);

    for (const ShortenedLineCase& c : cases) {
        row->setProperty("sender", c.sender);
        row->setProperty("preview", c.preview);
        row->setProperty("draft", c.draft);
        ASSERT_TRUE(qmlgrab::settle(window)) << c.name;
        ASSERT_TRUE(subtitle->property("truncated").toBool()) << c.name;
        const QRect rect = subtitle->mapRectToScene(QRectF(0, 0, subtitle->width(), subtitle->height())).toRect();
        const QImage shown = window->grabWindow();
        const QRgb background = shown.pixel(window->width() - 2, rect.center().y());
        const std::vector<InkRun> runs = inkRuns(shown.copy(rect), background);
        const auto [dots, afterDots] = ellipsisRuns(runs);
        ASSERT_GE(dots, 0) << c.name << ": no ellipsis";
        if (c.at == EllipsisAt::RightEnd) {
            EXPECT_EQ(afterDots, int(runs.size())) << c.name << ": ink after the ellipsis";
            continue;
        }
        if (c.at == EllipsisAt::LeftEnd) {
            EXPECT_EQ(dots, 0) << c.name << ": ink before the ellipsis";
            continue;
        }
        const QFontMetricsF metrics(subtitle->property("font").value<QFont>());
        const QString prefix = QString::fromLatin1(c.prefix);
        EXPECT_GE(runs[dots].left, metrics.horizontalAdvance(prefix.trimmed()) - 1) << c.name;
        EXPECT_LE(runs[dots].left, metrics.horizontalAdvance(prefix) + 3) << c.name << ": ellipsis at " << runs[dots].left;
        EXPECT_GT(int(runs.size()), afterDots) << c.name << ": nothing after the ellipsis";
    }
}

constexpr int kTouchpadUpdates = 5;

// A turn of a wheel over the middle of the list: a mouse's notches come as
// angles (120 a notch) in one event; a touchpad's, made by the system, as a
// few updates with pixels too, between the events that begin and end the
// scroll.
void turnWheel(QQuickWindow* window, QQuickItem* list, QPoint angle, QPoint pixels = QPoint())
{
    const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    const auto send = [&](QPoint pixelDelta, QPoint angleDelta, Qt::ScrollPhase phase) {
        QWheelEvent event(at, window->mapToGlobal(at.toPoint()), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                          phase, false,
                          pixels.isNull() ? Qt::MouseEventNotSynthesized : Qt::MouseEventSynthesizedBySystem);
        // A view measures a touchpad's speed by the events' times.
        static ulong clock = 0;
        clock += 20;
        event.setTimestamp(clock);
        QGuiApplication::sendEvent(window, &event);
    };
    if (pixels.isNull()) {
        send(QPoint(), angle, Qt::NoScrollPhase);
        return;
    }
    send(QPoint(), QPoint(), Qt::ScrollBegin);
    for (int update = 0; update < kTouchpadUpdates; ++update)
        send(pixels, angle, Qt::ScrollUpdate);
    send(QPoint(), QPoint(), Qt::ScrollEnd);
}

// Chats with every kind of mark, as a busy account has them.
class MarkedChats : public QStandardItemModel
{
public:
    explicit MarkedChats(int count)
    {
        setItemRoleNames({{Qt::UserRole + 1, "chatId"},
                          {Qt::UserRole + 2, "chatName"},
                          {Qt::UserRole + 4, "chatUnreadMentionCount"},
                          {Qt::UserRole + 5, "chatUnreadMessageCount"},
                          {Qt::UserRole + 6, "chatMuted"},
                          {Qt::UserRole + 9, "chatLastMessage"}});
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i <= count; ++i) {
            auto* item = new QStandardItem;
            item->setData(qint64(i), Qt::UserRole + 1);
            if (i > 0) {
                item->setData(QStringLiteral("Chat number %1").arg(i), Qt::UserRole + 2);
                item->setData(i % 3 == 0 ? 1 : 0, Qt::UserRole + 4);
                item->setData(i % 4 == 0 ? 0 : i * 37 % 1200, Qt::UserRole + 5);
                item->setData(i % 2 == 0, Qt::UserRole + 6);
                item->setData(QVariantMap{{QStringLiteral("displayDescription"), QStringLiteral("See you tomorrow")},
                                          {QStringLiteral("dateTime"), now.addDays(-(i % 9))}},
                              Qt::UserRole + 9);
            }
            appendRow(item);
        }
    }
};

// A move of the list gives the rows it shows other chats: they are laid out
// within that frame, and the move asks for no further frame (an empty one,
// or one for rows made ahead) that would hold the next move's frame back.
TEST_F(ChatListRowsTest, AMoveOfTheListTakesOneFrame)
{
    ASSERT_NO_FATAL_FAILURE(showList(std::make_unique<MarkedChats>(400)));

    std::atomic<int> syncs{0};
    QObject receiver;
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, &receiver, [&syncs] { ++syncs; }, Qt::DirectConnection);
    int swaps = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, &receiver, [&swaps] { ++swaps; }, Qt::QueuedConnection);
    constexpr int kMoves = 20;
    int movesWithMoreFrames = 0;
    for (int move = 1; move <= kMoves; ++move) {
        const int syncsBefore = syncs;
        const int swapsBefore = swaps;
        list->setProperty("contentY", move * list->height() / 2);
        // The next move follows the frame at once, as a flick's do: an
        // empty frame asked for by this one comes before it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return swaps > swapsBefore; }, 5000)) << "move " << move;
        if (syncs - syncsBefore > 1)
            ++movesWithMoreFrames;
    }
    EXPECT_LE(movesWithMoreFrames, 2) << "of " << kMoves << " moves";
}

// A turn of the wheel shows the list's scroll bar, as a drag does, for as
// long as the wheel keeps turning; once it rests the bar hides again.
TEST_F(ChatListRowsTest, AWheelTurnShowsTheScrollBarUntilTheWheelRests)
{
    ASSERT_NO_FATAL_FAILURE(showList(std::make_unique<MarkedChats>(400)));
    QQuickItem* bar = qmlgrab::itemNamed(list, QStringLiteral("chatListScrollBar"));
    ASSERT_TRUE(bar);
    auto* handle = bar->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(handle);
    ASSERT_EQ(handle->opacity(), 0.0) << "shown before any turn";

    turnWheel(window, list, QPoint(0, -120));
    EXPECT_TRUE(QTest::qWaitFor([&] { return handle->opacity() > 0.5; }, 3000)) << "not shown after a notch";
    // Notches closer together than the bar's rest keep it shown.
    for (int notch = 0; notch < 3; ++notch) {
        QTest::qWait(200);
        EXPECT_TRUE(bar->property("active").toBool()) << "hidden while the wheel turns, notch " << notch;
        turnWheel(window, list, QPoint(0, -120));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return handle->opacity() == 0.0; }, 5000)) << "still shown once the wheel rests";
    EXPECT_GT(list->property("contentY").toReal(), 0.0);
}

// Where a wheel event leaves the list.
enum class WheelEnds
{
    ByRows,    // moved by its notches times the system's lines a notch
    ByPixels,  // moved by the list itself, by no more than the pixels sent
    AtTop,     // the first chat's top at the list's top
    AtEnd,     // the last chat's bottom at the list's bottom
    Unmoved,
};

struct WheelCase
{
    const char* name;
    int chats;
    bool fromEnd;  // the list put at its end first, else at its top
    qreal nudge;   // then moved down by this much
    QPoint angle;
    QPoint pixels;
    WheelEnds ends;
    qreal amount;  // notches (ByRows) or all the updates' pixels (ByPixels)
};

const WheelCase kWheelCases[] = {
    {"a notch down", 400, false, 0, {0, -120}, {}, WheelEnds::ByRows, 1},
    {"two notches down", 400, false, 0, {0, -240}, {}, WheelEnds::ByRows, 2},
    {"a notch up in the middle", 400, false, 1000, {0, 120}, {}, WheelEnds::ByRows, -1},
    {"a notch up near the top", 400, false, 10, {0, 120}, {}, WheelEnds::AtTop, 0},
    {"a notch up at the top", 400, false, 0, {0, 120}, {}, WheelEnds::AtTop, 0},
    {"a notch down near the end", 400, true, -10, {0, -120}, {}, WheelEnds::AtEnd, 0},
    {"a notch down at the end", 400, true, 0, {0, -120}, {}, WheelEnds::AtEnd, 0},
    {"a list shorter than the view", 5, false, 0, {0, -120}, {}, WheelEnds::Unmoved, 0},
    {"a touchpad's pixels", 400, false, 0, {0, -120}, {0, -30}, WheelEnds::ByPixels, 30 * kTouchpadUpdates},
    {"a sideways turn", 400, false, 0, {-120, 0}, {}, WheelEnds::Unmoved, 0},
};

// A mouse's wheel moves the list by whole rows, kept within the list; a
// touchpad and a sideways turn are the list's own, as for any view.
TEST_F(ChatListRowsTest, TheWheelMovesTheListByRowsWithinItsEnds)
{
    const qreal lines = QGuiApplication::styleHints()->wheelScrollLines();
    for (const WheelCase& c : kWheelCases) {
        ASSERT_NO_FATAL_FAILURE(showList(std::make_unique<MarkedChats>(c.chats))) << c.name;
        QMetaObject::invokeMethod(list, c.fromEnd ? "positionViewAtEnd" : "positionViewAtBeginning");
        list->setProperty("contentY", list->property("contentY").toReal() + c.nudge);
        ASSERT_TRUE(qmlgrab::settle(window)) << c.name;
        const qreal before = list->property("contentY").toReal();

        turnWheel(window, list, c.angle, c.pixels);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->property("moving").toBool(); }, 5000)) << c.name;
        ASSERT_TRUE(qmlgrab::settle(window)) << c.name;
        const qreal moved = list->property("contentY").toReal() - before;
        const auto rowTop = [&](int chat) {
            QQuickItem* row = qmlgrab::itemNamed(list, QStringLiteral("chatRow:Chat number %1").arg(chat));
            return row ? row->mapToItem(list, QPointF(0, 0)).y() : qQNaN();
        };
        switch (c.ends) {
        case WheelEnds::ByRows:
            EXPECT_DOUBLE_EQ(moved, c.amount * lines * kRowHeight) << c.name;
            break;
        case WheelEnds::ByPixels:
            EXPECT_GT(moved, 0.0) << c.name;
            EXPECT_LE(moved, c.amount) << c.name << ": moved by more than its pixels";
            break;
        case WheelEnds::AtTop:
            EXPECT_DOUBLE_EQ(rowTop(1), 0.0) << c.name;
            break;
        case WheelEnds::AtEnd:
            EXPECT_DOUBLE_EQ(rowTop(c.chats) + kRowHeight, list->height()) << c.name;
            break;
        case WheelEnds::Unmoved:
            EXPECT_EQ(moved, 0.0) << c.name;
            EXPECT_DOUBLE_EQ(rowTop(1), 0.0) << c.name;
            break;
        }
    }
}

}  // namespace
