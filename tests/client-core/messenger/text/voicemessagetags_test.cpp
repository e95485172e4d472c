/*
 * Checks how the duration and the level meter of a voice message are read from Ogg Opus comments.
 * The readers exist in two forms: one takes a container file and obtains its reader from the
 * factory set with setOggOpusFileFactory, the other takes a reader that is already open. A fake
 * reader answers from a map and notes its opening and destruction in a Log the fixture owns. The
 * factory is global, so a test installs its own and TearDown removes it.
 */
#include "messenger/text/voicemessagetags.h"

#include <gtest/gtest.h>

#include <QMap>

using namespace CoreApi;

namespace {

struct Log {
    // Stays -1 until open() is called, which keeps "never opened" apart from mode 0.
    int opened = -1;
    int destroyed = 0;
};

class FakeOggOpusFile : public OggOpusCommentsInterface
{
public:
    FakeOggOpusFile(QMap<QByteArray, QByteArray> comments, Log* log)
        : comments_(std::move(comments))
        , log_(log)
    {
    }
    ~FakeOggOpusFile() override { ++log_->destroyed; }
    int open(int mode) override
    {
        log_->opened = mode;
        return 7;  // failing to open leaves the comments to answer or not
    }
    // An absent tag gives an empty array, and the lookup is case-sensitive: "meter" does not
    // answer for "METER".
    QByteArray readComment(const QByteArray& tag) override { return comments_.value(tag); }

private:
    QMap<QByteArray, QByteArray> comments_;
    Log* log_;
};

class VoiceMessageTagsTest : public ::testing::Test
{
protected:
    // The installed factory captures the fixture, so it must not outlive it.
    void TearDown() override { setOggOpusFileFactory(nullptr); }
    void install(QMap<QByteArray, QByteArray> comments)
    {
        setOggOpusFileFactory([this, comments](const std::shared_ptr<FileGeneratedInterface>& f) {
            EXPECT_EQ(f, file_);
            return std::unique_ptr<OggOpusCommentsInterface>(new FakeOggOpusFile(comments, &log_));
        });
    }
    // The readers only hand the container file on: any distinct pointer
    // stands in for it, owned by nobody.
    int token_ = 0;
    // The aliasing constructor with an empty owner gives a pointer that is not null, so it passes
    // a null check, yet deletes nothing. It must never be dereferenced, since token_ is only an
    // int.
    std::shared_ptr<FileGeneratedInterface> file_{std::shared_ptr<int>(),
                                                  reinterpret_cast<FileGeneratedInterface*>(&token_)};
    Log log_;
};

} // namespace

TEST_F(VoiceMessageTagsTest, DurationValues)
{
    struct Case {
        const char* value;  // nullptr: no tag
        qint64 expected;
    };
    // The digit limit counts characters, not value: "00000000001" has eleven and gives 0, while
    // "0000012345" has ten and gives 12345.
    const Case cases[] = {
        // Digits only, at most ten, at most INT_MAX.
        {nullptr, 0}, {"0000012345", 12345}, {"-250", 0}, {"+7", 0}, {"12ab", 0}, {"", 0},
        {"abc", 0}, {" 12", 0}, {"2147483647", 2147483647}, {"2147483648", 0}, {"9999999999", 0},
        {"-2147483648", 0}, {"00000000001", 0}, {"0000000000", 0},
    };
    for (const Case& c : cases) {
        QMap<QByteArray, QByteArray> comments{{"METER", "xyz"}};
        if (c.value)
            comments.insert("DURATION", c.value);
        install(comments);
        EXPECT_EQ(readOggOpusDuration(file_), c.expected) << (c.value ? c.value : "(none)");
    }
    EXPECT_EQ(log_.opened, 0);
}

TEST_F(VoiceMessageTagsTest, MeterIsRawAndReaderIsReleased)
{
    // The explicit length is needed because the first byte is zero, which would otherwise end the
    // string at once.
    const QByteArray meter("\x00\x10\xff\x7f", 4);
    install({{"METER", meter}, {"DURATION", "10"}});
    EXPECT_EQ(readOggOpusMeter(file_), meter);
    EXPECT_EQ(log_.opened, 0);
    EXPECT_EQ(log_.destroyed, 1);
    install({{"meter", "x"}});
    EXPECT_TRUE(readOggOpusMeter(file_).isEmpty());
}

TEST_F(VoiceMessageTagsTest, MeterIsCutToTheLevelsTheWaveformShows)
{
    // The recorder writes 60 levels; anything after them is not drawn.
    QByteArray levels;
    // The levels run from 0 to 100 and start again, so a cut in the wrong place would also show in
    // the content.
    for (int i = 0; i < 100000; ++i)
        levels.append(char(i % 101));
    const struct
    {
        const char* name;
        QByteArray meter;
        QByteArray read;
    } cases[] = {
        {"recorder's 60", levels.left(60), levels.left(60)},
        {"61", levels.left(61), levels.left(60)},
        {"100000", levels, levels.left(60)},
        {"fewer", levels.left(7), levels.left(7)},
    };
    for (const auto& c : cases) {
        install({{"METER", c.meter}});
        EXPECT_EQ(readOggOpusMeter(file_), c.read) << c.name;
        FakeOggOpusFile opened({{"METER", c.meter}}, &log_);
        EXPECT_EQ(readOggOpusMeter(opened), c.read) << c.name;
    }
}

TEST_F(VoiceMessageTagsTest, OpenedFileIsReadDirectly)
{
    // The overloads for an open reader must not open it again, so the log still holds -1 at the
    // end.
    FakeOggOpusFile opened({{"DURATION", "0000000003"}, {"METER", "ab"}}, &log_);
    EXPECT_EQ(readOggOpusDuration(opened), 3);
    EXPECT_EQ(readOggOpusMeter(opened), QByteArray("ab"));
    EXPECT_EQ(log_.opened, -1);
}

TEST_F(VoiceMessageTagsTest, NoFileOrNoReaderGivesNothing)
{
    install({{"DURATION", "10"}});
    // The factory would answer 10 and also fails the test when handed anything but file_, so the
    // null file has to be turned away before the factory is asked.
    EXPECT_EQ(readOggOpusDuration(nullptr), 0);
    setOggOpusFileFactory([](const std::shared_ptr<FileGeneratedInterface>&) { return nullptr; });
    EXPECT_EQ(readOggOpusDuration(file_), 0);
    EXPECT_TRUE(readOggOpusMeter(file_).isEmpty());
}
