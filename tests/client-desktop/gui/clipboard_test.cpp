/*
 * Drives Clipboard against the real system clipboard in both directions: put() stores data through
 * QClipboard and reads it through the element, while write() stores through the element. Clipboard
 * changes may arrive late, so the fixture, its helpers and the tests wait on a condition, with a
 * ten second limit, before they check anything. The clipboard is shared by all tests, so each one
 * starts by emptying both the clipboard and the selection. The tests cover how values are stored
 * by kind, how a requested format decides the type read back, what counts as empty, and which
 * signals a change sends.
 */
#include "clipboard.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {

// On the display's own clipboard (X11 under the private Xvfb display).
class ClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application owns this object, so the fixture only borrows the pointer and does not
        // delete it.
        system_ = QGuiApplication::clipboard();
        system_->clear(QClipboard::Clipboard);
        system_->clear(QClipboard::Selection);
        ASSERT_TRUE(QTest::qWaitFor([this] { return clipboard_.formats().isEmpty(); }, 10000));
    }

    // Puts data on the system clipboard and waits until it is there.
    void put(QMimeData* mime, QClipboard::Mode mode = QClipboard::Clipboard)
    {
        // Taken first because setMimeData hands ownership of mime to the clipboard; callers must
        // not use or delete it after this call.
        const QStringList expected = mime->formats();
        system_->setMimeData(mime, mode);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return system_->mimeData(mode) && system_->mimeData(mode)->formats() == expected; }, 10000));
    }
    // Writes through the element and waits until the clipboard has it.
    void write(const QVariant& value)
    {
        clipboard_.setContent(value);
        // Any non-empty format list ends this wait. Tests that write several values therefore
        // clear the clipboard in between, or the old content would satisfy it at once.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !clipboard_.formats().isEmpty(); }, 10000));
    }

    QClipboard* system_ = nullptr;
    Clipboard clipboard_;
};

TEST_F(ClipboardTest, EveryTextTypeReadsAsPlainTextAndAnEmptyFormatAsTheFirstFormatsBytes)
{
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>Hi</b> there"));
    mime->setText(QStringLiteral("Hi there"));
    put(mime);
    // Asking for HTML gives the plain text, not the markup, although both were stored.
    EXPECT_EQ(clipboard_.contentFormat(QStringLiteral("text/html")).toString(), QStringLiteral("Hi there"));
    EXPECT_EQ(clipboard_.contentFormat(QStringLiteral("text/plain")).toString(), QStringLiteral("Hi there"));
    EXPECT_FALSE(clipboard_.isEmpty());

    write(QStringLiteral("hello"));
    ASSERT_EQ(clipboard_.formats().value(0), QStringLiteral("text/plain"));
    // An empty format name picks the first format but returns its raw bytes; content() picks the
    // same format and returns it as a typed value, here a string.
    const QVariant bytes = clipboard_.contentFormat(QString());
    EXPECT_EQ(bytes.userType(), QMetaType::QByteArray);
    EXPECT_EQ(bytes.toByteArray(), QByteArray("hello"));
    EXPECT_EQ(clipboard_.content(), QVariant(QStringLiteral("hello")));
}

TEST_F(ClipboardTest, OnlyAListOfNothingButUrlsIsStoredAsUrls)
{
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"));
    const QUrl web(QStringLiteral("https://x.example/b"));
    write(QVariantList{file, web});
    // Checked before reading, since a missing format would only show up as an empty list.
    ASSERT_TRUE(clipboard_.formats().contains(QStringLiteral("text/uri-list")));
    const QVariantList urls = clipboard_.contentFormat(QStringLiteral("text/uri-list")).toList();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].userType(), QMetaType::QUrl);
    EXPECT_EQ(urls[0].toUrl(), file);
    EXPECT_EQ(urls[1].toUrl(), web);
    EXPECT_EQ(clipboard_.content().toList(), urls);  // the first format

    system_->clear();
    ASSERT_TRUE(QTest::qWaitFor([this] { return clipboard_.formats().isEmpty(); }, 10000));
    // One entry that is not a URL turns the whole list into plain text, one entry to a line.
    write(QVariantList{web, QStringLiteral("words")});
    EXPECT_FALSE(clipboard_.formats().contains(QStringLiteral("text/uri-list")));
    EXPECT_EQ(clipboard_.contentFormat(QStringLiteral("text/plain")).toString(),
              QStringLiteral("https://x.example/b\nwords"));
}

TEST_F(ClipboardTest, ColoursImagesAndOtherValuesAreStoredByKind)
{
    write(QColor(Qt::red));
    EXPECT_TRUE(clipboard_.formats().contains(QStringLiteral("application/x-color")));
    // The colour is stored as its name in #rrggbb form, so red comes back as the bytes "#ff0000".
    EXPECT_EQ(clipboard_.contentFormat(QStringLiteral("application/x-color")).toByteArray(), QByteArray("#ff0000"));
    EXPECT_FALSE(clipboard_.isEmpty());

    system_->clear();
    ASSERT_TRUE(QTest::qWaitFor([this] { return clipboard_.formats().isEmpty(); }, 10000));
    // A size with unequal sides shows up swapped dimensions, and the solid fill lets one pixel
    // stand for the whole image.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    write(image);
    const QImage read = clipboard_.contentFormat(QStringLiteral("image/png")).value<QImage>();
    EXPECT_EQ(read.size(), QSize(4, 3));
    EXPECT_EQ(QColor(read.pixel(1, 1)), QColor(Qt::blue));

    system_->clear();
    ASSERT_TRUE(QTest::qWaitFor([this] { return clipboard_.formats().isEmpty(); }, 10000));
    write(42);
    EXPECT_EQ(clipboard_.contentFormat(QStringLiteral("text/plain")).toString(), QStringLiteral("42"));

    system_->clear();
    ASSERT_TRUE(QTest::qWaitFor([this] { return clipboard_.formats().isEmpty(); }, 10000));
    // Created only now, so that the expected list holds just the warning from the QSize write
    // below.
    LogCapture warnings("default", QtWarningMsg);
    write(QVariant::fromValue(QSize(3, 4)));
    EXPECT_EQ(clipboard_.formats(), QStringList{QStringLiteral("application/octet-stream")});
    EXPECT_EQ(warnings.lines(),
              QStringList{QStringLiteral("Couldn't figure out the content type, storing as application/octet-stream")});
}

TEST_F(ClipboardTest, OnlyUsableContentMakesTheClipboardNonEmpty)
{
    EXPECT_TRUE(clipboard_.isEmpty());
    EXPECT_FALSE(clipboard_.content().isValid());

    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-zorvek-test"), "abc");
    // An unfamiliar format leaves isEmpty() true even though formats() lists it and content()
    // returns its bytes.
    put(mime);
    EXPECT_TRUE(clipboard_.isEmpty());
    EXPECT_EQ(clipboard_.formats(), QStringList{QStringLiteral("application/x-zorvek-test")});
    EXPECT_EQ(clipboard_.content().toByteArray(), QByteArray("abc"));
    // A format that is not there: an empty value of its kind.
    EXPECT_EQ(clipboard_.contentFormat(QStringLiteral("text/plain")), QVariant(QString()));
    EXPECT_TRUE(clipboard_.contentFormat(QStringLiteral("text/uri-list")).toList().isEmpty());

    // isEmpty looks at the clipboard, not at the selection of the mode.
    clipboard_.setMode(QClipboard::Selection);
    // The clipboard still holds only the unfamiliar format. Text in the selection therefore
    // changes what content() returns in this mode, but not isEmpty().
    auto* selected = new QMimeData;
    selected->setText(QStringLiteral("selected"));
    put(selected, QClipboard::Selection);
    EXPECT_TRUE(clipboard_.isEmpty());
    EXPECT_EQ(clipboard_.content(), QVariant(QStringLiteral("selected")));
    clipboard_.setMode(QClipboard::Clipboard);

    clipboard_.clear();
    ASSERT_TRUE(QTest::qWaitFor([this] { return clipboard_.formats().isEmpty(); }, 10000));
    EXPECT_TRUE(clipboard_.isEmpty());
}

TEST_F(ClipboardTest, ContentSignalsOnlyForItsModeAndIsEmptyForEveryChange)
{
    if (!system_->supportsSelection())
        GTEST_SKIP() << "no selection on this display";
    QSignalSpy content(&clipboard_, &Clipboard::contentChanged);
    QSignalSpy empty(&clipboard_, &Clipboard::isEmptyChanged);

    auto* selected = new QMimeData;
    selected->setText(QStringLiteral("selected"));
    put(selected, QClipboard::Selection);
    // Waiting for the isEmptyChanged signal shows that the selection change has arrived; only then
    // does a contentChanged count of 0 mean anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return empty.count() >= 1; }, 10000));
    EXPECT_EQ(content.count(), 0);

    // One change may signal more than once, so the test compares with this baseline instead of
    // expecting an exact count.
    const int emptyBefore = empty.count();
    auto* copied = new QMimeData;
    copied->setText(QStringLiteral("copied"));
    put(copied);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.count() >= 1; }, 10000));
    EXPECT_GT(empty.count(), emptyBefore);

    // The mode signals every time it is set.
    QSignalSpy mode(&clipboard_, &Clipboard::modeChanged);
    clipboard_.setMode(QClipboard::Clipboard);
    clipboard_.setMode(QClipboard::Clipboard);
    ASSERT_EQ(mode.count(), 2);
    EXPECT_EQ(mode.at(0).at(0).value<QClipboard::Mode>(), QClipboard::Clipboard);
}

}  // namespace
