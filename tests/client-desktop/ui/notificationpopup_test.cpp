/*
 * Shows popups for three chats in real windows, checks where they stand and compares a grab of
 * each with a stored picture. Both tests run the same way: start(), then grabThree(), then
 * expectLooksLike() once per grab. The base fixture provides the chats and the notification
 * system. A grab is taken only after the window is exposed and its pictures have been waited for,
 * since an earlier one could differ from run to run.
 */
#include "notificationsystemtestfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <cstdlib>

namespace {

// Grabs are compared with the committed references; ZORVEK_UPDATE_REFERENCES=1
// writes the grabs in their place instead (look at them before committing).
QString referencePath(const QString& name)
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/references/") + name;
}

// The share of pixels whose colour differs by more than a small step in any
// channel: font rasterising and antialiasing move a few edges, not a layout.
double differingShare(const QImage& actual, const QImage& expected)
{
    // Counts as wholly different, and also keeps the loop below from reading outside b, as it runs
    // over the size of a.
    if (actual.size() != expected.size())
        return 1.0;
    // Both go to the same 32-bit layout, so a scan line can be read as an array of QRgb whatever
    // format the file or the grab came in.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = lineA[x];
            const QRgb q = lineB[x];
            const int delta = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            // A pixel counts once however many channels differ: a largest difference of 24 still
            // passes, 25 does not.
            if (delta > 24)
                ++differing;
        }
    }
    return double(differing) / (a.width() * a.height());
}

// A failed ASSERT leaves only this helper, so the calling test still goes on to its next grab.
void expectLooksLike(const QImage& grab, const QString& name)
{
    const QString path = referencePath(name);
    if (qEnvironmentVariableIntValue("ZORVEK_UPDATE_REFERENCES") == 1) {
        // QImage::save() does not create missing directories.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(grab.save(path)) << path.toStdString();
        return;
    }
    const QImage reference(path);
    ASSERT_FALSE(reference.isNull()) << "no reference " << path.toStdString();
    // For a grab of 375 by 86, which is 32250 pixels, up to 322 may differ.
    EXPECT_LT(differingShare(grab, reference), 0.01) << name.toStdString();
}

class NotificationPopupTest : public NotificationSystemTestBase
{
protected:
    void SetUp() override
    {
        NotificationSystemTestBase::SetUp();
        // The display name belongs to the whole process, so the old one is kept for TearDown() to
        // put back.
        savedDisplayName_ = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Zorvek Messenger"));
        chats->getChatById(kChatIds[0])->setAvatarUrl(QUrl(QStringLiteral("qrc:/uitest/qml/avatar_ann.svg")));
        chats->getChatById(kChatIds[1])->setAvatarUrl(QUrl(QStringLiteral("qrc:/uitest/qml/avatar_club.svg")));
        // The third chat has no picture: its initials stand in.
    }

    void TearDown() override
    {
        QGuiApplication::setApplicationDisplayName(savedDisplayName_);
        client().applicationSettings()->setShowAuthorInNotification(true);
        NotificationSystemTestBase::TearDown();
    }

    // Three popups for the three chats, each drawn with what it shows.
    QList<QImage> grabThree()
    {
        for (int i = 0; i < 3; ++i)
            show(i);
        QList<QImage> grabs;
        for (QQuickView* view : system->popups()) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
            QQuickItem* avatar = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("chatAvatar"));
            // ASSERT macros need a function returning void, so this is an EXPECT and the pointer
            // is tested again below.
            EXPECT_NE(avatar, nullptr);
            // An avatar with no source has no picture to load, so waiting for one would only run
            // into the ten second limit.
            if (avatar && avatar->isVisible() && !avatar->property("source").toUrl().isEmpty()) {
                EXPECT_TRUE(QTest::qWaitFor([avatar] { return avatar->property("hasImage").toBool(); }, 10000));
            }
            QQuickItem* icon = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("applicationIcon"));
            if (icon && icon->isVisible()) {
                EXPECT_TRUE(QTest::qWaitFor([icon] { return icon->property("status").toInt() == 1; }, 10000));
            }
            grabs << view->grabWindow();
        }
        return grabs;
    }

private:
    QString savedDisplayName_;
};

TEST_F(NotificationPopupTest, ThreePopupsShowTheirChatsNamesAndAvatarsInTheCorner)
{
    start();
    const QList<QImage> grabs = grabThree();
    ASSERT_EQ(grabs.size(), 3);
    // Each popup stands 92 above the one before: its height of 86 and a gap of 6.
    EXPECT_EQ(positions(), (QList<QPoint>{{1533, 942}, {1533, 850}, {1533, 758}}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A grab is measured in device pixels: at a ratio of 2 it is 750 by 172.
        EXPECT_EQ(grabs[i].size(), QSize(375, 86) * system->popups()[i]->devicePixelRatio());
        expectLooksLike(grabs[i], QStringLiteral("popup_chat_%1.png").arg(i + 1));
    }
}

TEST_F(NotificationPopupTest, WithoutTheAuthorThePopupsShowTheApplicationNameAndIcon)
{
    client().applicationSettings()->setShowAuthorInNotification(false);
    start();
    const QList<QImage> grabs = grabThree();
    ASSERT_EQ(grabs.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectLooksLike(grabs[i], QStringLiteral("popup_application_%1.png").arg(i + 1));
    }
}

}  // namespace
