/*
 * Checks what a ShareHelper makes of files, pasted pictures and raw bytes offered for sending.
 * Input goes in through setInput() or the clipboard, the helper works out a status for the whole
 * and for single files, and accept() then sends a signal that depends on what was kept. The size
 * and count limits come from a fake chat service and arrive later than the helper's construction,
 * so most tests wait for them first. Files are made in a temporary directory that belongs to the
 * fixture.
 */
#include "support/desktop/fakeimagesources.h"
#include "support/desktop/waituntil.h"
#include "imageviewerprovider.h"
#include "ui/sharehelper.h"
#include "uiservicetestfixture.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// 200 MiB, that is 200 * 1024 * 1024.
constexpr qint64 kMaxFileSize = 209715200;
constexpr short kMaxFilesCount = 50;

class ShareHelperTest : public UiServiceTestBase
{
protected:
    // The limits have to be in place before a helper is made, because the helper asks the chat
    // service for them by itself.
    void SetUp() override
    {
        UiServiceTestBase::SetUp();
        chats.attachmentLimits = qMakePair(kMaxFileSize, kMaxFilesCount);
        client().setChatService(&chats);
    }

    // A limits answer arrives posted, on this thread.
    std::unique_ptr<ShareHelper> makeHelper(bool waitForLimits = true)
    {
        auto helper = std::make_unique<ShareHelper>();
        if (waitForLimits) {
            // The count stands for both limits, which the fake holds as one pair. Without this
            // wait the size limit could still be 0 and refuse ordinary files.
            EXPECT_TRUE(waitUntil([&] { return helper->maxFilesCount() == kMaxFilesCount; }));
        }
        return helper;
    }

    QUrl makeFile(const QString& name, qint64 size)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        EXPECT_TRUE(file.resize(size));  // sparse: no real disk use
        return QUrl::fromLocalFile(file.fileName());
    }

    // The status map is keyed by the URL's text; a URL without an entry gives -1.
    static int statusOf(const ShareHelper& helper, const QUrl& url)
    {
        return helper.fileToStatus().value(url.toString(), -1).toInt();
    }

    FakeChatService chats;
    QTemporaryDir dir;
};

// With limits of 200 MiB and 50 files, the files of 1 and 2 MiB pass and the one of 300 MiB
// (314572800 bytes) does not. The overall status is still Acceptable because something is left to
// send.
TEST_F(ShareHelperTest, FilesOverTheSizeLimitAreLeftOutAndTheRestSubmitted)
{
    auto helper = makeHelper();
    EXPECT_EQ(helper->maxFileSize(), kMaxFileSize);
    const QUrl small = makeFile(QStringLiteral("a.bin"), 1 << 20);
    const QUrl medium = makeFile(QStringLiteral("b.bin"), 2 << 20);
    const QUrl big = makeFile(QStringLiteral("c.bin"), 300LL << 20);
    helper->setInput(QVariant::fromValue(QList<QUrl>{small, medium, big}));

    EXPECT_EQ(helper->status(), ShareHelper::Acceptable);
    EXPECT_EQ(helper->fileUrls(), (QList<QUrl>{small, medium}));
    EXPECT_EQ(statusOf(*helper, small), ShareHelper::Acceptable);
    EXPECT_EQ(statusOf(*helper, medium), ShareHelper::Acceptable);
    EXPECT_EQ(statusOf(*helper, big), ShareHelper::SizeTooBig);

    // Two signals tell the receiver whether the input went out whole: submitSomeFiles when a file
    // was left out, submitFiles when none was.
    QSignalSpy some(helper.get(), &ShareHelper::submitSomeFiles);
    QSignalSpy all(helper.get(), &ShareHelper::submitFiles);
    helper->accept();
    ASSERT_EQ(some.count(), 1);
    EXPECT_EQ(some.at(0).at(0).value<QList<QUrl>>(), (QList<QUrl>{small, medium}));
    EXPECT_EQ(all.count(), 0);

    // Only the accepted stay as input; the status is not worked out again.
    helper->removeFilesWithError();
    // The refused file has gone from the input and from the status map, so the next accept()
    // counts as a complete submission.
    EXPECT_EQ(helper->input().value<QList<QUrl>>(), (QList<QUrl>{small, medium}));
    EXPECT_EQ(helper->fileToStatus().size(), 2);
    helper->accept();
    EXPECT_EQ(all.count(), 1);
}

// Encodes a real picture, so that its refusal in the table below is due to the format and not to
// broken data.
QByteArray iconBytes()
{
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "ICO");
    return bytes;
}

// One helper goes through the whole table, so a row also checks that setInput() replaces the
// result of the row before: after 51 accepted files the directory has to bring the number back to
// 0.
TEST_F(ShareHelperTest, StatusesOfWhatIsGiven)
{
    auto helper = makeHelper();
    const QUrl file = makeFile(QStringLiteral("ok.txt"), 10);
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const QUrl directory = QUrl::fromLocalFile(dir.filePath(QStringLiteral("sub")));
    QList<QUrl> many;
    // One more than the limit of 50. Going over the count changes the overall status but drops no
    // file, hence 51 accepted files in that row.
    for (int i = 0; i < 51; ++i)
        many << makeFile(QStringLiteral("f%1").arg(i), 1);

    const struct {
        const char* title;
        QVariant input;
        ShareHelper::Status status;
        int acceptedFiles;
    } cases[] = {
        {"51 files over the count limit", QVariant::fromValue(many), ShareHelper::TooManyFiles, 51},
        {"a directory", QVariant::fromValue(QList<QUrl>{directory}), ShareHelper::Directory, 0},
        {"a directory and a file", QVariant::fromValue(QList<QUrl>{directory, file}), ShareHelper::Acceptable, 1},
        {"files as QML hands them", QVariantList{file.toString()}, ShareHelper::Acceptable, 1},
        {"a file that is not local", QVariant::fromValue(QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.png"))}),
         ShareHelper::InvalidInput, 0},
        {"an empty list", QVariant::fromValue(QList<QUrl>{}), ShareHelper::InvalidInput, 0},
        {"text that is no image", QVariant(QStringLiteral("hello")), ShareHelper::InvalidInput, 0},
        // Dropped bytes of a format the client does not send, and bytes that
        // Qt's GIF reader took for a screen of half a gigabyte (found by
        // fuzzing the image decoding).
        {"an icon", QVariant(iconBytes()), ShareHelper::InvalidInput, 0},
        {"bytes of no format", QVariant(QByteArray::fromHex(
             "ffd810662c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c"
             "000032ffc00011080047495b030122000211010311f4f5f6f7f8f9faffda000c03010002110311003f00ffffffff")),
         ShareHelper::InvalidInput, 0},
        {"nothing", QVariant(), ShareHelper::NoInput, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        helper->setInput(c.input);
        EXPECT_EQ(helper->status(), c.status);
        EXPECT_EQ(helper->fileUrls().size(), c.acceptedFiles);
    }
}

TEST_F(ShareHelperTest, BeforeTheLimitsArriveEveryNonEmptyFileIsTooBig)
{
    // With no limits set the fake has no answer to give, so the helper must be made without
    // waiting. Its size limit stays 0, and a file of one byte is already over it.
    chats.attachmentLimits.reset();
    auto helper = makeHelper(false);
    EXPECT_EQ(chats.limitRequests, 1);
    EXPECT_EQ(helper->maxFileSize(), 0);
    helper->setInput(QVariant::fromValue(QList<QUrl>{makeFile(QStringLiteral("a"), 1)}));
    EXPECT_EQ(helper->status(), ShareHelper::SizeTooBig);
}

TEST_F(ShareHelperTest, AnUnreadableFileForAnotherUser)
{
    auto helper = makeHelper();
    QDir(dir.path()).mkdir(QStringLiteral("locked"));
    const QString lockedFile = dir.filePath(QStringLiteral("locked/secret.txt"));
    QFile(lockedFile).open(QIODevice::WriteOnly);
    // Taking the rights from the directory makes the file inside unreachable, so the file has to
    // be created first. The temporary directory is then opened to everyone, which leaves the
    // locked one as the sole obstacle for the child.
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFileDevice::Permissions());
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
    // Root reads anything: the check runs in a child with another user id.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An ordinary user is stopped by the missing rights already. If root cannot change its id,
        // exit code 100 ends up in the comparison below instead of a status.
        if (getuid() == 0 && setuid(65534) != 0)
            _exit(100);
        helper->setInput(QVariant::fromValue(QList<QUrl>{QUrl::fromLocalFile(lockedFile)}));
        // The status travels to the parent as the exit code. _exit() skips destructors and the
        // rest of the test run, so the child does not delete the temporary directory that the
        // parent still uses.
        _exit(int(helper->status()));
    }
    int result = 0;
    ASSERT_EQ(waitpid(child, &result, 0), child);
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), int(ShareHelper::InsufficientRights));
    // Gives the owner access again, so that the temporary directory can be removed with its
    // contents.
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFileDevice::Permissions(0x7700));
}

TEST_F(ShareHelperTest, APastedImageIsAcceptedAndShownInTheViewer)
{
    // The service is started first because the pasted picture has to turn up in its image viewer
    // provider at the end.
    UiService_QML& service = startService();
    auto helper = makeHelper();
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    QGuiApplication::clipboard()->setImage(picture);
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }));

    EXPECT_TRUE(helper->canShare());
    helper->processClipboard();
    EXPECT_EQ(helper->status(), ShareHelper::Acceptable);
    // The picture becomes PNG bytes, and these are the input from here on. imageData() returns the
    // same bytes with their size and a file name built from date and time.
    const QByteArray bytes = helper->input().toByteArray();
    EXPECT_TRUE(bytes.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(bytes).size(), QSize(32, 24));
    const QVariantMap image = helper->imageData();
    EXPECT_EQ(image.value(QStringLiteral("data")).toByteArray(), bytes);
    EXPECT_EQ(image.value(QStringLiteral("fileSize")).toInt(), bytes.size());
    const QString name = image.value(QStringLiteral("fileName")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.png$")).match(name).hasMatch())
        << name.toStdString();
    auto* viewer = dynamic_cast<ImageViewerProvider*>(service.imageViewerProvider());
    ASSERT_NE(viewer, nullptr);
    // The viewer knows the picture under the generated file name, so that name must be the same in
    // both places.
    EXPECT_EQ(viewer->image(name).size(), QSize(32, 24));

    QSignalSpy submitted(helper.get(), &ShareHelper::submitImageData);
    helper->accept();
    EXPECT_EQ(submitted.count(), 1);
}

TEST_F(ShareHelperTest, ReadingCanShareKeepsTheFilesGiven)
{
    auto helper = makeHelper();
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    const QUrl file = makeFile(QStringLiteral("doc.pdf"), 100);
    helper->setInput(QVariant::fromValue(QList<QUrl>{file}));
    // canShare() looks at the clipboard here, which holds plain text. It is read twice to show
    // that asking does not replace the input or its status.
    EXPECT_FALSE(helper->canShare());
    EXPECT_FALSE(helper->canShare());
    EXPECT_EQ(helper->input().value<QList<QUrl>>(), QList<QUrl>{file});
    EXPECT_EQ(helper->status(), ShareHelper::Acceptable);

    // During a drag the drag's own status answers.
    helper->setDragging(true);
    EXPECT_TRUE(helper->canShare());
}

} // namespace
