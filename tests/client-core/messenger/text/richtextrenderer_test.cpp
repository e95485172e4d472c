/*
 * Checks how text with entities becomes HTML. renderTextWithEntities cuts the text into pieces at
 * the entity bounds and passes them through a list of formatters, which escape, link or style
 * them. Most tests use the full chain through render(); others pass a shorter list to show what a
 * single formatter does by itself. The expected strings fix both the markup and what happens to
 * links and entities that must not take effect.
 */
#include "messenger/text/richtextrenderer.h"
#include "messenger/text/textentitydetection.h"

#include <gtest/gtest.h>

using namespace CoreApi;

namespace {

// The message view's chain, without its own mention formatter.
const QList<TextEntityFormatter> kChain = {htmlEscapeFormatter, urlLinkFormatter, phoneEmailLinkFormatter,
                                           boldItalicFormatter};

QString render(const QString& text, const QList<TextEntity>& entities)
{
    return renderTextWithEntities(text, entities, kChain);
}

} // namespace

TEST(RichTextRendererTest, EscapesAndBreaksLines)
{
    // The line break rule belongs to the escape formatter as well: with an empty list the text
    // comes back as it was.
    EXPECT_EQ(renderTextWithEntities("a<b & \"c\"", {}, {htmlEscapeFormatter}), QString("a&lt;b &amp; &quot;c&quot;"));
    EXPECT_EQ(renderTextWithEntities("one\ntwo", {}, {htmlEscapeFormatter}), QString("one<br>two"));
    EXPECT_EQ(renderTextWithEntities("plain", {}, {}), QString("plain"));
    EXPECT_EQ(renderTextWithEntities("", {}, {htmlEscapeFormatter}), QString(""));
}

TEST(RichTextRendererTest, FormatsEachPiece)
{
    const QString text = "hi bold it https://a.io/?x=1&y=2 +7 (912) 345-67-89 ab@cd.ef";
    // Ends are exclusive: 3 to 7 covers "bold" and 8 to 10 covers "it". Detection keeps these two
    // and adds the link, phone and e-mail entities. In the phone link below, the address loses
    // spaces, brackets and dashes while the visible text keeps them.
    QList<TextEntity> entities = detectTextEntities(text, {TextEntity(TextEntity::Bold, 3, 7),
                                                          TextEntity(TextEntity::Italic, 8, 10)});
    EXPECT_EQ(render(text, entities),
              QString("hi <b>bold</b> <i>it</i> "
                      "<a href=\"https://a.io/?x=1&amp;y=2\">https://a.io/?x=1&amp;y=2</a> "
                      "<a href=\"tel:+79123456789\">+7 (912) 345-67-89</a> "
                      "<a href=\"mailto:ab@cd.ef\">ab@cd.ef</a>"));
}

TEST(RichTextRendererTest, TextUrlLinksToItsUrl)
{
    // The target is escaped for use inside the attribute, so its quotes cannot end the href early.
    EXPECT_EQ(render("click here", {TextEntity::textUrl(6, 10, "https://x.io/a?b=1&c=\"2\"")}),
              QString("click <a href=\"https://x.io/a?b=1&amp;c=&quot;2&quot;\">here</a>"));
    EXPECT_EQ(render("open chat", {TextEntity::textUrl(5, 9, "zorvek://chat/5")}),
              QString("open <a href=\"zorvek://chat/5\">chat</a>"));
}

// A target whose scheme is not active leaves plain text without a link. The leading space and the
// embedded tab matter because browsers drop such characters before they read the scheme. With an
// active scheme the link stays, and quotes and angle brackets in it are escaped.
TEST(RichTextRendererTest, ReceivedLinksCannotInjectOrRunScript)
{
    struct Case {
        TextEntity entity;
        QString expected;
    };
    const QString text = "see this";
    const Case cases[] = {
        {TextEntity::textUrl(4, 8, "javascript:alert(1)"), "see this"},
        {TextEntity::textUrl(4, 8, "JavaScript:alert(1)"), "see this"},
        {TextEntity::textUrl(4, 8, " javascript:alert(1)"), "see this"},
        {TextEntity::textUrl(4, 8, "java\tscript:alert(1)"), "see this"},
        {TextEntity::textUrl(4, 8, "data:text/html,<b>"), "see this"},
        {TextEntity::textUrl(4, 8, "file:///etc/passwd"), "see this"},
        {TextEntity::textUrl(4, 8, "smb://host/share"), "see this"},
        {TextEntity::textUrl(4, 8, "no-scheme"), "see this"},
        {TextEntity::textUrl(4, 8, "https://x.io/\" onclick=\"evil()"),
         "see <a href=\"https://x.io/&quot; onclick=&quot;evil()\">this</a>"},
        {TextEntity::textUrl(4, 8, "https://x.io/'><script>"),
         "see <a href=\"https://x.io/&#39;&gt;&lt;script&gt;\">this</a>"},
        {TextEntity(TextEntity::InlineUrl, 0, 8), "see this"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render(text, {c.entity}), c.expected) << c.entity.url().toStdString();

    // An inline link over received text that is not a link.
    EXPECT_EQ(render("javascript:alert(\"x\")", {TextEntity(TextEntity::InlineUrl, 0, 21)}),
              QString("javascript:alert(&quot;x&quot;)"));
    // Phone and e-mail entities over hostile text, even without the escape step.
    const QList<TextEntityFormatter> linksOnly = {phoneEmailLinkFormatter};
    // The link formatter escapes its own href, so the address is escaped even here. The visible
    // text stays raw because that step belongs to htmlEscapeFormatter.
    EXPECT_EQ(renderTextWithEntities("\"><i>", {TextEntity(TextEntity::Email, 0, 5)}, linksOnly),
              QString("<a href=\"mailto:&quot;&gt;&lt;i&gt;\">\"><i></a>"));
    EXPECT_EQ(renderTextWithEntities("+1'2", {TextEntity(TextEntity::PhoneNumber, 0, 4)}, linksOnly),
              QString("<a href=\"tel:+1&#39;2\">+1'2</a>"));
}

TEST(RichTextRendererTest, PercentSignsInTextStayAsTheyAre)
{
    // Filling a template with chained QString::arg calls would take a "%1" inside the text for a
    // placeholder; such text must come through literally.
    EXPECT_EQ(render("%1 %2", {TextEntity(TextEntity::Bold, 0, 2)}), QString("<b>%1</b> %2"));
    EXPECT_EQ(render("go %2", {TextEntity::textUrl(3, 5, "https://a.io/%1")}),
              QString("go <a href=\"https://a.io/%1\">%2</a>"));
}

TEST(RichTextRendererTest, BadEntitiesNeitherRepeatNorLoseText)
{
    const QString text = "abcdefghij";
    // Entities with a negative begin, no length, reversed bounds or an end past the text are
    // ignored. The italic one loses the part already covered by the bold one and keeps 4 to 6,
    // "ef". The unknown type covers "i" without adding markup.
    const QList<TextEntity> entities = {
        TextEntity(TextEntity::Bold, -3, 2), TextEntity(TextEntity::Bold, 0, 4),
        TextEntity(TextEntity::Italic, 2, 6),  // overlaps the bold one
        TextEntity(TextEntity::Italic, 7, 7), TextEntity(TextEntity::Bold, 8, 7),
        TextEntity(TextEntity::Bold, 8, 50), TextEntity("Highlight", 8, 9, {}),
    };
    EXPECT_EQ(render(text, entities), QString("<b>abcd</b><i>ef</i>gh" "i" "j"));
}

TEST(RichTextRendererTest, ActiveSchemes)
{
    // Schemes match in any letter case. An empty scheme, one with a space and one starting with a
    // digit are refused, as are well-formed schemes that are not on the list.
    const char* const active[] = {"http://a", "HTTPS://a", "mailto:a@b", "tel:+1", "zorvek://x"};
    const char* const inactive[] = {"ftp://a", "smb://a", "app://x", "javascript:x", ":x", "", "ht tp://a", "1http://a"};
    for (const char* t : active)
        EXPECT_TRUE(isActiveLinkScheme(t)) << t;
    for (const char* t : inactive)
        EXPECT_FALSE(isActiveLinkScheme(t)) << t;
}
