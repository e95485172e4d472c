/*
 * Checks how a MessageEntry is built from a GhostDataType, and how its text becomes HTML. The
 * tests start from GhostDataType::absent(), fill in the pairs of result code and value they need,
 * and hand the ghost to MessageEntry::create(), which picks the entry by type. Rendering and
 * loading go through a registered message repository, so those tests put a
 * ScopedFakeMessageRepository in place first and rely on its lifetime. The free helpers for links,
 * rendering and key input are called directly, without an entry.
 */
#include <gmock/gmock.h>

#include "models/messageentry.h"
#include "support/desktop/fakemessagerepository.h"
#include "support/logcapture.h"

#include <QScopedPointer>

using CoreApi::APIResult;
using CoreApi::TextEntity;
using testing::HasSubstr;

namespace {

// The value is passed on even when the code is InvalidId, so a test can show that it is ignored:
// coreType(0, false) carries the 0 that would otherwise mean Text, and Unsupported is expected.
CoreApi::MessageTypeResult coreType(int value, bool present = true)
{
    return {present ? APIResult::Ok : APIResult::InvalidId, value};
}

CoreApi::ServiceMessageTypeResult serviceType(int value, bool present = true)
{
    return {present ? APIResult::Ok : APIResult::InvalidId, value};
}

// Fields not set here stay absent. Entities travel in the ghost as JSON, so a test that reads
// textEntities() back also covers the way through listToJson() and the entry's parsing.
MessageEntry::GhostDataType textGhost(qint64 id, const QString& text, const QList<TextEntity>& entities = {})
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
    ghost.type = MessageEntry::Text;
    ghost.text = {APIResult::Ok, text};
    ghost.textEntities = {APIResult::Ok, TextEntity::listToJson(entities)};
    return ghost;
}

}  // namespace

TEST(MessageEntryType, MapsCoreAndServiceTypes)
{
    struct Case {
        CoreApi::MessageTypeResult core;
        CoreApi::ServiceMessageTypeResult service;
        MessageEntry::Type expected;
    };
    // With core value 3 the service type decides: 1 gives Call, 2 gives Service, and a 1 behind an
    // error code falls back to Service. A core type that failed gives Unsupported, whatever its
    // value.
    const Case cases[] = {
        {coreType(0), serviceType(0), MessageEntry::Text},
        {coreType(1), serviceType(0), MessageEntry::Voice},
        {coreType(2), serviceType(0), MessageEntry::Attachment},
        {coreType(3), serviceType(1), MessageEntry::Call},
        {coreType(3), serviceType(2), MessageEntry::Service},
        {coreType(3), serviceType(1, false), MessageEntry::Service},
        {coreType(4), serviceType(0), MessageEntry::Image},
        {coreType(5), serviceType(0), MessageEntry::Unsupported},
        {coreType(6), serviceType(0), MessageEntry::Unsupported},
        {coreType(7), serviceType(0), MessageEntry::Contact},
        {coreType(8), serviceType(0), MessageEntry::TextWithPreview},
        {coreType(9), serviceType(0), MessageEntry::MiniBubble},
        {coreType(10), serviceType(0), MessageEntry::Deleted},
        {coreType(11), serviceType(0), MessageEntry::Unsupported},
        {coreType(0, false), serviceType(0), MessageEntry::Unsupported},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageEntry::typeFromCoreType(c.core, c.service), c.expected)
            << "core " << c.core.value << " present " << (c.core.code == APIResult::Ok) << " service "
            << c.service.value;
    }
}

TEST(MessageEntryCreate, NonMessageTypesGiveAnUnsupportedEntry)
{
    // These types exist in the enumeration but have no message of their own. create() still
    // returns an entry for them, and that entry reports type 12 whatever type was asked for.
    for (const MessageEntry::Type type : {MessageEntry::UnknownType, MessageEntry::Sticker, MessageEntry::CustomType,
                                          MessageEntry::Date, MessageEntry::UnreadSign}) {
        MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(5);
        ghost.type = type;
        QScopedPointer<MessageEntry> entry(MessageEntry::create(ghost));
        // The lines below dereference the entry, so a null must end the test here.
        ASSERT_TRUE(entry) << type;
        EXPECT_EQ(entry->type(), 12);
        EXPECT_EQ(entry->id(), 5);
        EXPECT_EQ(entry->displayDescription(0), "Unsupported message type");
        EXPECT_EQ(entry->content().value("text").toString(), "Unsupported message type");
        EXPECT_EQ(entry->loadState(), ILoadable::NotLoaded);
    }
}

TEST(MessageEntryCreate, TypeOutsideTheTableGivesNullAndACriticalLine)
{
    // The capture has to exist before create() runs, since the line is logged during that call.
    LogCapture critical("app.MessageEntry", QtCriticalMsg);
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(5);
    // A value outside the enumeration's table is the case where create() returns null, so callers
    // that take types from elsewhere have to check the result.
    ghost.type = static_cast<MessageEntry::Type>(17);
    EXPECT_EQ(MessageEntry::create(ghost), nullptr);
    // first() needs a non-empty list, hence an assertion that stops the test.
    ASSERT_EQ(critical.lines().size(), 1);
    EXPECT_THAT(critical.lines().first().toStdString(), HasSubstr("Unknown entry type"));
}

TEST(MessageEntryGhostData, CopiesTheCommonFields)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(9);
    ghost.type = MessageEntry::Text;
    ghost.chatId = {APIResult::Ok, 41};
    ghost.senderId = {APIResult::Ok, 42};
    // Core direction 2 counts as outgoing just as 1 does.
    ghost.direction = {APIResult::Ok, 2};
    ghost.dateTime = {APIResult::Ok, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
    ghost.deliveryStatus = {APIResult::Ok, 4};
    ghost.replyMessageId = {APIResult::Ok, 7};
    ghost.sharedContactId = {APIResult::Ok, 8};
    ghost.edited = {APIResult::Ok, true};
    ghost.forwarded = {APIResult::Ok, true};
    ghost.mentioned = {APIResult::Ok, true};
    // The markup arrives as JSON text and is parsed by the entry: flags 1 becomes EnableInput.
    ghost.replyMarkup = {APIResult::Ok, R"({"flags":1,"placeholderText":"Answer"})"};
    QScopedPointer<MessageEntry> entry(MessageEntry::create(ghost));
    EXPECT_EQ(entry->chatId(), 41);
    EXPECT_EQ(entry->senderId(), 42);
    EXPECT_EQ(entry->direction(), MessageEntry::Outgoing);
    EXPECT_EQ(entry->dateTime(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(entry->deliveryStatus(), MessageEntry::StatusError);
    EXPECT_EQ(entry->replyMessageId(), 7);
    EXPECT_EQ(entry->sharedContactId(), 8);
    EXPECT_TRUE(entry->edited());
    EXPECT_TRUE(entry->forwarded());
    EXPECT_TRUE(entry->mentioned());
    EXPECT_EQ(entry->replyMarkup().flags, ReplyMarkup::EnableInput);
    EXPECT_EQ(entry->replyMarkup().placeholderText, "Answer");
}

TEST(MessageEntryGhostData, AbsentValuesGiveTheDefaults)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(9);
    ghost.type = MessageEntry::Text;
    // Values behind an error code are not taken.
    ghost.chatId.value = 41;
    // Taken at face value, 1 would read as Outgoing and true as edited, so an entry that skipped
    // the check of the codes would fail below.
    ghost.direction.value = 1;
    ghost.edited.value = true;
    QScopedPointer<MessageEntry> entry(MessageEntry::create(ghost));
    EXPECT_EQ(entry->chatId(), 0);
    EXPECT_EQ(entry->direction(), MessageEntry::NoDirection);
    EXPECT_EQ(entry->deliveryStatus(), MessageEntry::UnknownStatus);
    EXPECT_FALSE(entry->dateTime().isValid());
    EXPECT_FALSE(entry->edited());
    EXPECT_EQ(entry->replyMarkup(), ReplyMarkup());
}

TEST(MessageEntryGhostData, MapsDirectionAndDeliveryStatus)
{
    // Both 1 and 2 map to Outgoing. Values without a meaning, above the range or negative, give
    // NoDirection instead of being cast to the enumeration.
    const std::pair<int, MessageEntry::Direction> directions[] = {
        {0, MessageEntry::Incoming}, {1, MessageEntry::Outgoing}, {2, MessageEntry::Outgoing},
        {5, MessageEntry::NoDirection}, {-1, MessageEntry::NoDirection}};
    for (const auto& [core, expected] : directions)
        EXPECT_EQ(MessageEntry::directionFromCore({APIResult::Ok, core}), expected) << core;

    const std::pair<int, MessageEntry::DeliveryStatus> statuses[] = {
        {0, MessageEntry::StatusUploaded}, {1, MessageEntry::StatusDelivered}, {2, MessageEntry::StatusRead},
        {3, MessageEntry::StatusUploading}, {4, MessageEntry::StatusError}, {7, MessageEntry::UnknownStatus}};
    for (const auto& [core, expected] : statuses) {
        MessageEntry entry(1, MessageEntry::Text);
        entry.setDeliveryStatus({APIResult::Ok, core});
        EXPECT_EQ(entry.deliveryStatus(), expected) << core;
    }
    // A failed result does not leave the earlier status in place: the first call sets StatusRead,
    // and the second, with the same value behind InvalidId, takes it back to UnknownStatus.
    MessageEntry entry(1, MessageEntry::Text);
    entry.setDeliveryStatus({APIResult::Ok, 2});
    entry.setDeliveryStatus({APIResult::InvalidId, 2});
    EXPECT_EQ(entry.deliveryStatus(), MessageEntry::UnknownStatus);
}

TEST(MessageEntryText, LongTextWithLineFeedsAndEntities)
{
    // It must be registered before create(), because the text is rendered with its help.
    ScopedFakeMessageRepository repository;
    // 1500 characters, a line feed every 100; a mention at the start and an
    // underline after it.
    QString text;
    // Each round adds 99 equal letters and a line feed, 100 characters, so 15 rounds give 1500 and
    // the letters run from a to o.
    for (int i = 0; i < 15; ++i)
        text += QString(99, QChar('a' + i)) + '\n';
    ASSERT_EQ(text.size(), 1500);
    const QList<TextEntity> entities{TextEntity::mention(0, 5, 77), TextEntity(TextEntity::Underline, 10, 20)};
    QScopedPointer<MessageEntry> entry(MessageEntry::create(textGhost(3, text, entities)));

    // The preview is cut from the source text, not from the HTML: the first 1000 characters, with
    // line feeds turned into blanks.
    EXPECT_EQ(entry->textPreview(), text.left(1000).replace('\n', ' '));
    EXPECT_FALSE(entry->textPreview().contains('\n'));
    EXPECT_EQ(entry->textOriginal(), text);
    EXPECT_EQ(entry->textEntities(), entities);

    const QString rendered = entry->renderedText();
    EXPECT_EQ(rendered.count("<br>"), 15);
    EXPECT_FALSE(rendered.contains('\n'));
    // Entity offsets count characters of the source text. The mention at 0 with length 5 wraps the
    // first five letters and puts its contact id 77 in the address; the next five stay bare.
    EXPECT_TRUE(rendered.startsWith("<a href=\"app://contact-details/77\">aaaaa</a>aaaaa")) << rendered.left(80).toStdString();
    // Underline has no formatter: no tag but the mention's anchor and the
    // line breaks.
    EXPECT_EQ(rendered.count('<'), 2 + 15);
}

TEST(MessageEntryText, WithoutRepositoryStaysPlainAndKeepsTheOriginal)
{
    // The entry is declared outside the block so that it outlives the repository, which is
    // unregistered at the closing brace.
    QScopedPointer<MessageEntry> entry;
    {
        ScopedFakeMessageRepository repository;
        entry.reset(MessageEntry::create(textGhost(3, "first")));
    }
    // With no repository registered, the new text is stored as the rendered text unchanged. The
    // preview still turns the line feed into a blank, while textOriginal() keeps what create() was
    // given.
    entry->setText({APIResult::Ok, "<b>second</b>\nline"}, {APIResult::Ok, {}});
    EXPECT_EQ(entry->renderedText(), "<b>second</b>\nline");
    EXPECT_EQ(entry->textPreview(), "<b>second</b> line");
    EXPECT_EQ(entry->textOriginal(), "first");
}

TEST(MessageEntryText, RenderingEscapesEverythingItDidNotMake)
{
    struct Case {
        const char* name;
        QString text;
        QList<TextEntity> entities;
        QString expected;
    };
    // A link whose scheme is refused leaves its bare text, with no anchor. Offsets and lengths
    // refer to the text before escaping: the inline link is 26 characters long although its &
    // grows to &amp; in the output. The telephone address keeps the plus and the digits, so "+1
    // (22) 3-4" becomes +12234, while the visible text stays as written.
    const Case cases[] = {
        {"markup in the text", "<img src=x>", {}, "&lt;img src=x&gt;"},
        {"script scheme", "click", {TextEntity::textUrl(0, 5, "javascript:alert(1)")}, "click"},
        {"file scheme", "click", {TextEntity::textUrl(0, 5, "file:///etc/passwd")}, "click"},
        {"own scheme", "click", {TextEntity::textUrl(0, 5, "zorvek://x")}, "click"},
        {"inline script", "javascript:x", {TextEntity(TextEntity::InlineUrl, 0, 12)}, "javascript:x"},
        {"quote in the address", "go",
         {TextEntity::textUrl(0, 2, "https://a.example/\" onclick=\"x")},
         "<a href=\"https://a.example/&quot; onclick=&quot;x\">go</a>"},
        {"inline link", "https://a.example/?a=1&b=2", {TextEntity(TextEntity::InlineUrl, 0, 26)},
         "<a href=\"https://a.example/?a=1&amp;b=2\">https://a.example/?a=1&amp;b=2</a>"},
        {"bold piece with markup", "<i>x</i>", {TextEntity(TextEntity::Bold, 0, 8)}, "<b>&lt;i&gt;x&lt;/i&gt;</b>"},
        {"mail", "a@b.example", {TextEntity(TextEntity::Email, 0, 11)},
         "<a href=\"mailto:a@b.example\">a@b.example</a>"},
        {"phone", "+1 (22) 3-4", {TextEntity(TextEntity::PhoneNumber, 0, 11)},
         "<a href=\"tel:+12234\">+1 (22) 3-4</a>"},
        {"mention around markup", "<u>", {TextEntity::mention(0, 3, 5)},
         "<a href=\"app://contact-details/5\">&lt;u&gt;</a>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderMessageText(c.text, c.entities), c.expected) << c.name;
}

TEST(MessageEntryText, HtmlLinkEscapesItsAddressOnly)
{
    // The second argument is taken as finished HTML, so &amp; is not escaped twice. Callers have
    // to escape plain text before passing it.
    EXPECT_EQ(makeHtmlLink("https://x.example/\"'<>&", "a &amp; b"),
              "<a href=\"https://x.example/&quot;&#39;&lt;&gt;&amp;\">a &amp; b</a>");
    // Chained QString::arg() calls could take a %1 or %2 inside an argument for a placeholder;
    // both must come out as they went in.
    EXPECT_EQ(makeHtmlLink("https://x.example/%2", "%1"), "<a href=\"https://x.example/%2\">%1</a>");
    // An entity that is not a mention gives its text back untouched.
    EXPECT_EQ(formatMentionEntity(TextEntity(TextEntity::Bold, 0, 1), "x"), "x");
}

TEST(MessageEntryLoad, AsksTheRegisteredRepositoryAndNothingWithout)
{
    MessageEntry entry(31, MessageEntry::Text);
    // Without a repository the call does nothing and leaves the state as it was, so a later load()
    // can still ask.
    entry.load();
    EXPECT_EQ(entry.loadState(), ILoadable::NotLoaded);
    ScopedFakeMessageRepository repository;
    entry.load();
    // One id in the list shows that the second call reached the repository and that the first was
    // not queued for it.
    EXPECT_EQ(repository->loads, QList<qint64>{31});
    entry.setLoadState(ILoadable::Loaded);
    entry.resetLoadState();
    EXPECT_EQ(entry.loadState(), ILoadable::NotLoaded);
}

TEST(MessageEntryBase, ForwardableTypesAndBaseAnswers)
{
    const QList<MessageEntry::Type> forwardable{MessageEntry::Text,  MessageEntry::TextWithPreview,
                                                MessageEntry::Attachment, MessageEntry::MiniBubble,
                                                MessageEntry::Image, MessageEntry::Voice, MessageEntry::Contact};
    // The loop depends on the enumerators being consecutive, with UnknownType first and UnreadSign
    // last. A new forwardable type in that range must also go into the list above. The entries
    // come from the base constructor, not create(), so even Text answers here that it is not
    // editable.
    for (int type = MessageEntry::UnknownType; type <= MessageEntry::UnreadSign; ++type) {
        MessageEntry entry(1, static_cast<MessageEntry::Type>(type));
        EXPECT_EQ(entry.isForwardable(), forwardable.contains(entry.type())) << type;
        EXPECT_FALSE(entry.isEditable());
        EXPECT_FALSE(entry.hasAttachment());
        EXPECT_TRUE(entry.text().isEmpty());
    }
}

TEST(MessageEntryKeys, TextInputKeys)
{
    struct Case {
        QString text;
        Qt::KeyboardModifiers modifiers;
        bool expected;
    };
    // Ctrl+V can arrive as the letter or as the control character 0x16, and neither is input. Ctrl
    // with Alt is accepted, since AltGr is reported that way on Windows. The joiner 0x200D and the
    // private use character 0xE000 also count as input, though QChar::isPrint() is false for both;
    // Escape (0x1B) and an empty text do not.
    const Case cases[] = {
        {"A", Qt::ShiftModifier, true},
        {"a", Qt::NoModifier, true},
        {"v", Qt::ControlModifier, false},
        {QString(QChar(0x16)), Qt::ControlModifier, false},
        {"V", Qt::ControlModifier | Qt::ShiftModifier, false},
        {"a", Qt::ControlModifier | Qt::AltModifier, true},
        {QString(QChar(0x200D)), Qt::ControlModifier, true},
        {QString(QChar(0xE000)), Qt::NoModifier, true},
        {QString(QChar(0x1B)), Qt::NoModifier, false},
        {"", Qt::NoModifier, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isTextInputKey(c.text, int(c.modifiers)), c.expected) << c.text.toStdString() << " " << c.modifiers;
}
