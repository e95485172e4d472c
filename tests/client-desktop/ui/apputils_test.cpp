/*
 * Checks the helpers that the user interface calls for links, file names, ids and image URLs,
 * mostly as tables of input and expected output. The link test renders a message with its entities
 * to HTML, loads that into a QTextDocument and asks which links display their own address. The
 * last test builds image URLs, strips the prefix as the engine does, and checks that the provider
 * picks the matching response class with the right ids. No response is started here, so no
 * services are set up.
 */
#include "ui/asyncimageprovider.h"
#include "ui/apputils.h"
#include "ui/attachmentthumbnailresponse.h"
#include "ui/contactasyncimageresponse.h"
#include "ui/imagemessageresponse.h"
#include "models/messageentry.h"
#include "applinkurls.h"

#include <QTextDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A message as its entities render it, and which of its links show their
// own address: a link whose words are others asks before it opens.
TEST(AppUtils, ALinkShowsItsAddressOnlyWhenItsWordsAreIt)
{
    using CoreApi::TextEntity;
    // The entities below locate their pieces by searching this text, and a search returns the
    // first occurrence. A piece that is added must therefore not appear earlier inside another
    // one.
    const QString text = QStringLiteral("See https://a.example/x now, the docs, bob@mail.example, +1 (555) 010-99, "
                                        "@Ann or https://b.example/y or https://c.example");
    const auto at = [&](const char* piece) { return int(text.indexOf(QLatin1String(piece))); };
    // The end offset is exclusive: start plus length. The pieces are plain ASCII, so the byte
    // count of qstrlen equals the number of QString units.
    const auto span = [&](TextEntity::Type type, const char* piece) {
        return TextEntity(type, at(piece), at(piece) + int(qstrlen(piece)));
    };
    QList<TextEntity> entities{
        span(TextEntity::InlineUrl, "https://a.example/x"),
        TextEntity::textUrl(at("the docs"), at("the docs") + 8, QStringLiteral("https://evil.example/")),
        span(TextEntity::Email, "bob@mail.example"),
        span(TextEntity::PhoneNumber, "+1 (555) 010-99"),
        TextEntity::mention(at("@Ann"), at("@Ann") + 4, 7),
        // Bold inside a link splits its run; the run still shows its address.
        span(TextEntity::InlineUrl, "https://b.example/y"),
        TextEntity(TextEntity::Bold, at("b.example"), at("b.example") + 9),
        // Its own address as its words, and as the words of another link.
        TextEntity::textUrl(at("https://c.example"), at("https://c.example") + 17, QStringLiteral("https://c.example")),
    };
    QTextDocument document;
    document.setHtml(renderMessageText(text, entities));
    // The rendered document has to keep the words unchanged before it makes sense to compare them
    // with the addresses.
    ASSERT_EQ(document.toPlainText(), text);
    // Links are looked up by the address in the rendered HTML, which can differ from the words.
    // "+1 (555) 010-99" becomes tel:+155501099 with spaces, brackets and dash dropped, and an
    // e-mail address gains mailto:. Both still count as showing their address, and so does "@Ann"
    // for the contact URL of id 7.
    const struct {
        QString link;
        bool shows;
    } cases[] = {
        {QStringLiteral("https://a.example/x"), true},
        {QStringLiteral("https://evil.example/"), false},
        {QStringLiteral("mailto:bob@mail.example"), true},
        {QStringLiteral("tel:+155501099"), true},
        {AppLinkUrls::makeContactUrl(7), true},
        {QStringLiteral("https://b.example/y"), true},
        {QStringLiteral("https://c.example"), true},
        // No such link in the text: nothing shows it.
        {QStringLiteral("https://nowhere.example/"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUtils::linkShowsItsAddress(&document, c.link), c.shows) << qPrintable(c.link);

    // The same address behind words elsewhere in the text: it asks.
    QList<TextEntity> hidden = entities;
    // The first link to this address still shows it, so one run with other words is enough to turn
    // the answer to false.
    hidden << TextEntity::textUrl(at("now"), at("now") + 3, QStringLiteral("https://a.example/x"));
    document.setHtml(renderMessageText(text, hidden));
    EXPECT_FALSE(AppUtils::linkShowsItsAddress(&document, QStringLiteral("https://a.example/x")));
    // A null document answers false, the same as a link that isn't in the text.
    EXPECT_FALSE(AppUtils::linkShowsItsAddress(static_cast<const QTextDocument*>(nullptr), QStringLiteral("https://a.example/x")));
}

TEST(AppUtils, ConversionsTypesAndIndexes)
{
    AppUtils utils;
    // Trailing characters void the whole number instead of yielding 12. The result 0 is also what
    // invalidId() returns below.
    EXPECT_EQ(qint64(utils.toInt64(QStringLiteral("12a"))), 0);
    EXPECT_EQ(qint64(utils.toInt64(QStringLiteral("-5"))), -5);
    // The largest signed 64-bit value, which would not survive a detour through double.
    EXPECT_EQ(qint64(utils.toInt64(QStringLiteral("9223372036854775807"))), 9223372036854775807LL);

    // The suffix is lower-cased and kept when it fits maxCount, as "jpeg" does at 4. A longer one
    // shrinks to its first and last letters, so "backup" gives "b..p" even at 2. A limit of 1
    // gives a single upper-case letter, and a missing or empty suffix gives "xxx".
    const struct {
        const char* name;
        int maxCount;
        const char* type;
    } types[] = {
        {"report.PDF", 4, "pdf"}, {"keys.backup", 4, "b..p"}, {"README", 4, "xxx"}, {"dot.", 4, "xxx"},
        {"photo.PNG", 1, "P"},    {"a.jpeg", 4, "jpeg"},      {"a.Backup", 2, "b..p"},
    };
    for (const auto& t : types)
        EXPECT_EQ(utils.getContentFileType(QString::fromUtf8(t.name), t.maxCount), QString::fromUtf8(t.type)) << t.name;
    // The default limit is also too short for the six letters of "backup".
    EXPECT_EQ(utils.getContentFileType(QStringLiteral("keys.backup")), QStringLiteral("b..p"));

    // The expected values follow from the sum of the UTF-8 bytes modulo (count - 1), plus 1. "abc"
    // is 97 + 98 + 99 = 294, 294 % 8 = 6, giving 7; "Ann" is 285, 285 % 7 = 5, giving 6. An empty
    // name or a count of 1, where the modulus would be zero, gives 0.
    EXPECT_EQ(utils.getRandomIndex(QStringLiteral("abc"), 9), 7u);
    EXPECT_EQ(utils.getRandomIndex(QStringLiteral("Ann"), 8), 6u);
    EXPECT_EQ(utils.getRandomIndex(QStringLiteral("Ann"), 1), 0u);
    EXPECT_EQ(utils.getRandomIndex(QString(), 8), 0u);
    // Bytes from 0x80 count negative: "é" is C3 A9, -61 - 87 = -148, read unsigned.
    EXPECT_EQ(utils.getRandomIndex(QString::fromUtf8("\xc3\xa9"), 10), uint((quint64(-148) % 9) + 1));

    EXPECT_EQ(utils.getFileThumnainColorIndex(QStringLiteral("JPG")), 3u);
    EXPECT_EQ(utils.getFileThumnainColorIndex(QStringLiteral("jpeg")), 5u);
    EXPECT_EQ(utils.getFileThumnainColorIndex(QStringLiteral("txt")), 0u);

    // The pair is a format and a save quality; -1 is the value with which QImage::save uses its
    // default quality. A bmp is saved as png.
    EXPECT_EQ(imageSaveFormat(QStringLiteral("JPEG")), qMakePair(QStringLiteral("jpg"), 50));
    EXPECT_EQ(imageSaveFormat(QStringLiteral("bmp")), qMakePair(QStringLiteral("png"), -1));
    EXPECT_EQ(utils.getContainerChatDirectory(42), QUrl(QStringLiteral("container:/.chats/42")));
    EXPECT_EQ(qint64(utils.invalidId()), 0);
    EXPECT_EQ(utils.getImageProviderName(), QStringLiteral("ImageViewerProvider"));
}

TEST(AppUtils, DomainsQueriesAndFilters)
{
    AppUtils utils;
    EXPECT_EQ(utils.getDomain(QStringLiteral("https://www.example.org/path?x=1")), QStringLiteral("example.org"));
    EXPECT_EQ(utils.getDomain(QStringLiteral("news.example.org/a")), QStringLiteral("news.example.org"));
    EXPECT_EQ(utils.getDomain(QStringLiteral("https://wwwexample.org")), QStringLiteral("wwwexample.org"));

    // The repeated id shows how duplicates are treated: reading returns the first value, and
    // removing drops the first and leaves id=3.
    const QUrl url(QStringLiteral("image://zorvek/contact?id=1&radius=2&id=3"));
    // An empty value leaves the URL as it was instead of adding "width=".
    EXPECT_EQ(utils.addUrlQueryItem(url, QStringLiteral("width"), QString()), url);
    EXPECT_EQ(utils.addUrlQueryItem(url, QStringLiteral("width"), QStringLiteral("40")),
              QUrl(QStringLiteral("image://zorvek/contact?id=1&radius=2&id=3&width=40")));
    EXPECT_EQ(utils.removeUrlQueryItem(url, QStringLiteral("id")),
              QUrl(QStringLiteral("image://zorvek/contact?radius=2&id=3")));
    EXPECT_EQ(utils.getUrlQueryItem(url, QStringLiteral("id")), QStringLiteral("1"));
    EXPECT_EQ(utils.getUrlQueryItem(QUrl(), QStringLiteral("id")), QString());

    EXPECT_EQ(utils.getFileFilter(QStringLiteral("notes.TXT")), QStringLiteral("Plain text file (*.txt)"));
    EXPECT_TRUE(utils.getFileFilter(QStringLiteral("photo.png")).contains(QLatin1String("*.png")));
    // An unknown suffix gives an empty filter.
    EXPECT_EQ(utils.getFileFilter(QStringLiteral("blob.nosuchsuffix")), QString());

    EXPECT_EQ(utils.imagesFileFilter(),
              QStringList{QStringLiteral("Image files (*.bmp *.gif *.jpeg *.jpg *.png *.wbmp *.webp)")});
    // The suffix is matched without regard to case, and the test creates no such file, so the name
    // is enough.
    EXPECT_TRUE(utils.isSupportedImage(QStringLiteral("/tmp/a.JPEG")));
    EXPECT_FALSE(utils.isSupportedImage(QStringLiteral("/tmp/a.tiff")));
    EXPECT_TRUE(utils.composeExportKeysFileName().endsWith(QLatin1String(".backup")));
    EXPECT_EQ(qint64(utils.getContainerSize()), 0);
}

TEST(AppUtils, ImageUrlsReachTheirResponseKinds)
{
    const QUrl contact = makeImageProviderUrl(QStringLiteral("contact"), 42);
    // The space in the path makes the URL carry a character that needs encoding.
    const QUrl message = makeImageMessageUrl(5, 3, QStringLiteral("/home/u/a b.jpg"));
    const QUrl thumbnail = makeChatImageUrl(7);
    EXPECT_EQ(QUrlQuery(message).queryItems().size(), 3);
    EXPECT_EQ(QUrlQuery(message).queryItems().first().first, QStringLiteral("messageId"));
    EXPECT_EQ(QUrlQuery(message).queryItems().last().first, QStringLiteral("filePath"));

    // What the engine hands the provider: the URL without "image://zorvek/".
    const auto imageId = [](const QUrl& url) {
        return url.toString().mid(QStringLiteral("image://zorvek/").size());
    };
    // The part of the id before the query selects the class. The caller owns the response it gets,
    // hence the unique_ptr.
    std::unique_ptr<AsyncImageResponse> a(AsyncImageProvider::createResponse(imageId(contact), QSize(40, 40)));
    std::unique_ptr<AsyncImageResponse> b(AsyncImageProvider::createResponse(imageId(message), QSize(40, 40)));
    std::unique_ptr<AsyncImageResponse> c(AsyncImageProvider::createResponse(imageId(thumbnail), QSize(40, 40)));
    ASSERT_NE(qobject_cast<ContactAsyncImageResponse*>(a.get()), nullptr);
    EXPECT_EQ(a->id(), 42);
    auto* image = qobject_cast<ImageMessageResponse*>(b.get());
    // Must stop the test on failure, since the pointer is dereferenced next.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->messageId(), 5);
    EXPECT_EQ(image->chatId(), 3);
    ASSERT_NE(qobject_cast<AttachmentThumbnailResponse*>(c.get()), nullptr);
    EXPECT_EQ(c->id(), 7);
}

} // namespace
