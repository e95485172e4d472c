/*
 * Acts on one row of the chat list by left click, right click and a screen reader's press, and
 * checks that each gives its own signal with that chat's id and neither of the other two signals.
 * A table pairs each action with its signal, and the one parameterised test runs once for each
 * entry. A run builds a new engine, model and window, finds Bob's row, attaches the signal spies,
 * acts and then reads the spies. The spies have to come before the action, since a spy counts only
 * what is emitted after it is made.
 */
#include "chatlistscene.h"
#include "qmlgrab.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <memory>
#include <ostream>

namespace {

// The chat list's rows: row 0 stands for no chat, then Alice (7) and Bob (8).
class RowActionChats : public QStandardItemModel
{
public:
    RowActionChats()
    {
        // QML reads a row's data by these names; the numbers must match those passed to setData
        // below.
        setItemRoleNames({{Qt::UserRole + 1, "chatId"}, {Qt::UserRole + 2, "chatName"}});
        const QList<QPair<qint64, QString>> rows{{0, QString()}, {7, QStringLiteral("Alice")}, {8, QStringLiteral("Bob")}};
        for (const auto& row : rows) {
            // The model owns the item once appendRow has taken it, so nothing here deletes it.
            auto* item = new QStandardItem;
            item->setData(row.first, Qt::UserRole + 1);
            item->setData(row.second, Qt::UserRole + 2);
            appendRow(item);
        }
    }
};

enum class RowAction { Click, RightClick, AssistivePress };

struct RowActionCase
{
    const char* name;
    RowAction action;
    const char* signal;  // the list's signal it gives, with the chat's id
};

const RowActionCase kRowActions[] = {
    // A click opens the chat to write in.
    {"click", RowAction::Click, SIGNAL(chatClicked(QVariant))},
    {"right click", RowAction::RightClick, SIGNAL(menuRequested(QVariant, QVariant, qreal, qreal))},
    // Pressed by a screen reader the chat opens as by Enter, the keys left
    // in the list.
    {"assistive press", RowAction::AssistivePress, SIGNAL(chatActivated(QVariant))},
};

void PrintTo(const RowActionCase& test, std::ostream* out)
{
    *out << test.name;
}

class ChatRowActionsTest : public ::testing::TestWithParam<RowActionCase>
{
};

TEST_P(ChatRowActionsTest, EachWayOfActingOnARowGivesItsOwnSignalForThatChat)
{
    const RowActionCase& test = GetParam();
    qmlscene::prepareProcess();
    QQmlEngine engine;
    qmlscene::prepareEngine(&engine);
    // Declared before the window, so that it is destroyed after it and the list does not outlive
    // its model.
    RowActionChats chats;
    QString errors;
    const std::unique_ptr<QObject> root = chatlistscene::shown(engine, QSize(360, 300), &chats, &errors);
    ASSERT_TRUE(root) << qPrintable(errors);
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    auto* list = root->property("list").value<QQuickItem*>();
    QQuickItem* bob = qmlgrab::itemNamed(list, QStringLiteral("chatRow:Bob"));
    ASSERT_TRUE(bob);

    QSignalSpy given(list, test.signal);
    const char* const others[] = {SIGNAL(chatClicked(QVariant)), SIGNAL(chatActivated(QVariant)),
                                  SIGNAL(menuRequested(QVariant, QVariant, qreal, qreal))};
    std::vector<std::unique_ptr<QSignalSpy>> otherSpies;
    for (const char* other : others) {
        // The signal strings are compared as text: one spelt differently from the table would be
        // counted among the others and fail its own case.
        if (qstrcmp(other, test.signal) != 0)
            otherSpies.push_back(std::make_unique<QSignalSpy>(list, other));
    }
    const QPoint middle = bob->mapToScene(QPointF(bob->width() / 2, bob->height() / 2)).toPoint();
    switch (test.action) {
    case RowAction::Click:
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, middle);
        break;
    case RowAction::RightClick:
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, middle);
        break;
    case RowAction::AssistivePress: {
        // The press goes through the accessible interface, with no mouse event involved.
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(bob);
        ASSERT_TRUE(row && row->actionInterface());
        row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        break;
    }
    }
    // Fatal on purpose: the next line reads the first emission, which has to exist.
    ASSERT_EQ(given.count(), 1) << test.name;
    EXPECT_EQ(given.at(0).at(0).toLongLong(), 8) << test.name;
    for (const auto& spy : otherSpies)
        EXPECT_EQ(spy->count(), 0) << test.name;
    // Bob is row 2, after the row for no chat and Alice. For a right click the test leaves the
    // current row open.
    if (test.action != RowAction::RightClick) {
        EXPECT_EQ(list->property("currentIndex").toInt(), 2) << test.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Actions, ChatRowActionsTest, ::testing::ValuesIn(kRowActions),
                         [](const ::testing::TestParamInfo<RowActionCase>& info) {
                             // Test names may not hold spaces, so "right click" becomes
                             // "rightclick".
                             QString name = QString::fromLatin1(info.param.name);
                             name.remove(QLatin1Char(' '));
                             return name.toStdString();
                         });

}  // namespace
