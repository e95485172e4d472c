/*
 * Gives the constants, tables and two shared variables of the desktop side their single
 * definitions, so that every user links to the same objects. The strings and lists are set up by
 * static initialisation, in the order they stand here, and a static object of another source file
 * cannot count on finding them ready. The table of link hosts is the exception: it is derived from
 * an enum's key names at the first call. The suffix lists are defined one by one and then gathered
 * into one vector whose positions number the file kinds. Only the bot chat id and the last attach
 * folder change at run time.
 */
#include "globalconstants.h"

#include <QMetaEnum>
#include <QRegularExpression>

namespace GlobalConstants {

// The two messages part after "request-", so a test for the URL prefix cannot match the activation
// message. The prefix ends in its colon, and what follows that colon is the variable part.
const QString kActivationMessage = QStringLiteral("request-activate");
const QString kOpenUrlMessagePrefix = QStringLiteral("request-open-url:");

namespace SettingsKeys {
// The text of a key is what identifies the setting: after an edit here, a value saved under the
// former text is no longer found. The constant's own name can change freely.
const QString kAutoDownloadFiles = QStringLiteral("autoDownloadFiles");
const QString kAutoDownloadFilesMb = QStringLiteral("autoDownloadFilesMb");
const QString kAutoDownloadImages = QStringLiteral("autoDownloadImages");
const QString kFontSize = QStringLiteral("fontSize");
const QString kNotificationCount = QStringLiteral("notificationCount");
const QString kNotificationPlacement = QStringLiteral("notificationPlacement");
const QString kPlayNotificationSound = QStringLiteral("playNotificationSound");
const QString kShowAuthorInNotification = QStringLiteral("showAuthorInNotification");
const QString kShowNotificationInTray = QStringLiteral("showNotificationInTray");
const QString kShowNotifications = QStringLiteral("showNotifications");
const QString kShowPreviewInNotification = QStringLiteral("showPreviewInNotification");
const QString kStayInTray = QStringLiteral("stayInTray");
const QString kTheme = QStringLiteral("theme");
}  // namespace SettingsKeys

// Order matters: with "dark" in front, the default theme would become the dark one.
const QStringList kThemeNames = {QStringLiteral("light"), QStringLiteral("dark")};

// Lower case, as QUrl::scheme() returns schemes in lower case whatever the link's spelling; the
// keys of internalUrlHosts() are lower case for the same reason.
const QString kInternalUrlScheme = QStringLiteral("app");

// The lambda runs once. Threads that make the first call together wait until the table is
// complete, and later calls return the same const table, so reading it needs no lock.
const QHash<QString, AppLinkUrls::AppUrlType>& internalUrlHosts()
{
    // Built on first use rather than during static initialisation: the enum's
    // meta-object must exist first.
    static const QHash<QString, AppLinkUrls::AppUrlType> hosts = [] {
        // Filled as a plain local because the static it initialises is const and cannot be added
        // to later.
        QHash<QString, AppLinkUrls::AppUrlType> table;
        const QMetaEnum meta = QMetaEnum::fromType<AppLinkUrls::AppUrlType>();
        // A word is one capital and at least one character that is not a capital, so digits stay
        // with the word before them: "Step2Login" gives "Step2" and "Login". Letters before the
        // first capital, and capitals directly followed by another capital or the end, belong to
        // no word: "OpenURL" would give just "Open". Enum keys therefore have to be spelled in
        // capitalised words.
        const QRegularExpression word(QStringLiteral("[A-Z][^A-Z]+"));
        for (int i = 0; i < meta.keyCount(); ++i) {
            QStringList words;
            // Matches come from left to right and do not overlap, so the words keep their order in
            // the key.
            auto it = word.globalMatch(QString::fromLatin1(meta.key(i)));
            while (it.hasNext())
                words << it.next().captured(0);
            // Uses value(i), not i, since enumerators may have explicit values that differ from
            // their position. Renaming an enumerator renames its host, and links with the former
            // host are no longer found. Should two keys reduce to the same words, the later one
            // replaces the earlier; a key without any word would be stored under the empty host.
            table.insert(words.join(QLatin1Char('-')).toLower(), static_cast<AppLinkUrls::AppUrlType>(meta.value(i)));
        }
        return table;
    }();
    // The reference stays valid until static objects are destroyed at exit.
    return hosts;
}

// Atomic, so one thread may store the id while others read it without a lock. A reader has to
// treat 0 as "not known" before comparing it with a chat id.
std::atomic<qint64> deviceBotChatId{0};

// A const at namespace scope is local to its source file unless declared extern first; the
// included header does that for the constants here. Other files see only the declaration, so they
// cannot use this number where a compile-time constant is required, such as an array size.
const int kContainerFileBlockSize = 129440;
// Fixed instead of taken from the system, so output formatted with it is the same on every
// machine: 1234.5 becomes "1,234.5".
const QLocale kDefaultLocale(QLocale::English, QLocale::UnitedStates);

// Starts as a null string in each run, so readers must cope with an empty folder. Unlike the
// atomic id above, a QString has no protection against use from two threads at once.
QString lastAttachFolder;

// The leading ":/" addresses a file in Qt's resource system. QFile opens this form directly, while
// a QUrl needs "qrc:/" instead.
const QString kWebViewStyleSheetTemplate = QStringLiteral(":/qml/imports/com/desktop/target/WebEngineView.css");
// Without the dot, the form QFileInfo::suffix() returns.
const QString kFontFileSuffix = QStringLiteral("ttf");
// No slash at the end: code that appends a file name has to add one.
const QString kFontDirectory = QStringLiteral(":/qml/imports/com/desktop/target/fonts");
const QString kThemedResourceScheme = QStringLiteral("icon");
// With a single stop the gradient paints one solid colour, which lets a shape that refers to a
// gradient by id be given a plain colour. arg() inserts both texts unescaped, so neither may hold
// a double quote. Pass them in one arg(id, colour) call: in chained calls a "%2" inside the id
// would be replaced as well.
const QString kSvgGradientTemplate = QStringLiteral("<linearGradient id=\"%1\"><stop stop-color=\"%2\"/></linearGradient>");

// QStringList::contains() is case-sensitive by default, so a suffix must be lowered before the
// search: "MP3" is not found, "mp3" is. Playlists such as "m3u" and "pls" count as audio too.
const QStringList kAudioExtensions = {
    QStringLiteral("aa"), QStringLiteral("aac"), QStringLiteral("ac3"), QStringLiteral("aifc"),
    QStringLiteral("aiff"), QStringLiteral("amr"), QStringLiteral("amz"), QStringLiteral("ape"),
    QStringLiteral("asx"), QStringLiteral("au"), QStringLiteral("awb"), QStringLiteral("axa"),
    QStringLiteral("dts"), QStringLiteral("dtshd"), QStringLiteral("flac"), QStringLiteral("gsm"),
    QStringLiteral("it"), QStringLiteral("loas"), QStringLiteral("m3u"), QStringLiteral("m4a"),
    QStringLiteral("m4b"), QStringLiteral("m4r"), QStringLiteral("mid"), QStringLiteral("minipsf"),
    QStringLiteral("mka"), QStringLiteral("mo3"), QStringLiteral("mod"), QStringLiteral("mp2"),
    QStringLiteral("mp3"), QStringLiteral("mpc"), QStringLiteral("oga"), QStringLiteral("ogg"),
    QStringLiteral("opus"), QStringLiteral("pla"), QStringLiteral("pls"), QStringLiteral("psf"),
    QStringLiteral("psflib"), QStringLiteral("ra"), QStringLiteral("s3m"), QStringLiteral("sid"),
    QStringLiteral("spx"), QStringLiteral("stm"), QStringLiteral("tta"), QStringLiteral("voc"),
    QStringLiteral("wav"), QStringLiteral("wma"), QStringLiteral("wv"), QStringLiteral("wvc"),
    QStringLiteral("xi"), QStringLiteral("xm"), QStringLiteral("xmf"),
};

// The flat XML office formats, such as "fodt", are listed here and not with the text suffixes, so
// they are classed as documents.
const QStringList kDocumentExtensions = {
    QStringLiteral("cwk"), QStringLiteral("djvu"), QStringLiteral("doc"), QStringLiteral("docm"),
    QStringLiteral("docx"), QStringLiteral("dotx"), QStringLiteral("epub"), QStringLiteral("fodg"),
    QStringLiteral("fodp"), QStringLiteral("fods"), QStringLiteral("fodt"), QStringLiteral("odb"),
    QStringLiteral("odc"), QStringLiteral("odf"), QStringLiteral("odg"), QStringLiteral("odi"),
    QStringLiteral("odm"), QStringLiteral("odp"), QStringLiteral("ods"), QStringLiteral("odt"),
    QStringLiteral("otc"), QStringLiteral("otf"), QStringLiteral("otg"), QStringLiteral("oth"),
    QStringLiteral("otm"), QStringLiteral("otp"), QStringLiteral("ots"), QStringLiteral("ott"),
    QStringLiteral("pdf"), QStringLiteral("potx"), QStringLiteral("ppsx"), QStringLiteral("ppt"),
    QStringLiteral("pptx"), QStringLiteral("sldx"), QStringLiteral("xls"), QStringLiteral("xlsx"),
    QStringLiteral("xlt"), QStringLiteral("xltx"),
};

// "svg" stands here although its content is XML: the kind follows from the list that holds the
// suffix, not from the file's content.
const QStringList kImageExtensions = {
    QStringLiteral("3ds"), QStringLiteral("ag"), QStringLiteral("arw"), QStringLiteral("bay"),
    QStringLiteral("bmp"), QStringLiteral("cgm"), QStringLiteral("cr2"), QStringLiteral("crw"),
    QStringLiteral("cur"), QStringLiteral("dcr"), QStringLiteral("dds"), QStringLiteral("dng"),
    QStringLiteral("dwg"), QStringLiteral("dxf"), QStringLiteral("emf"), QStringLiteral("eps"),
    QStringLiteral("exr"), QStringLiteral("fig"), QStringLiteral("fits"), QStringLiteral("g3"),
    QStringLiteral("gbr"), QStringLiteral("gif"), QStringLiteral("gih"), QStringLiteral("hdr"),
    QStringLiteral("heic"), QStringLiteral("icns"), QStringLiteral("ico"), QStringLiteral("ief"),
    QStringLiteral("iff"), QStringLiteral("j2c"), QStringLiteral("jng"), QStringLiteral("jp2"),
    QStringLiteral("jpf"), QStringLiteral("jpg"), QStringLiteral("jpm"), QStringLiteral("k25"),
    QStringLiteral("kdc"), QStringLiteral("ktx"), QStringLiteral("lwo"), QStringLiteral("lws"),
    QStringLiteral("mdi"), QStringLiteral("mrw"), QStringLiteral("msod"), QStringLiteral("nef"),
    QStringLiteral("ora"), QStringLiteral("orf"), QStringLiteral("pat"), QStringLiteral("pbm"),
    QStringLiteral("pcd"), QStringLiteral("pct"), QStringLiteral("pcx"), QStringLiteral("pef"),
    QStringLiteral("pgm"), QStringLiteral("pic"), QStringLiteral("png"), QStringLiteral("pnm"),
    QStringLiteral("pntg"), QStringLiteral("ppm"), QStringLiteral("psd"), QStringLiteral("qtif"),
    QStringLiteral("raf"), QStringLiteral("ras"), QStringLiteral("raw"), QStringLiteral("rgb"),
    QStringLiteral("rle"), QStringLiteral("rp"), QStringLiteral("rw2"), QStringLiteral("sgi"),
    QStringLiteral("sk"), QStringLiteral("sr2"), QStringLiteral("srf"), QStringLiteral("sun"),
    QStringLiteral("svg"), QStringLiteral("svgz"), QStringLiteral("tga"), QStringLiteral("tif"),
    QStringLiteral("wbmp"), QStringLiteral("webp"), QStringLiteral("wmf"), QStringLiteral("x3f"),
    QStringLiteral("xbm"), QStringLiteral("xcf"), QStringLiteral("xpm"), QStringLiteral("xwd"),
};

// Entries are whole suffixes, so each spelling needs its own, as with "htm" and "html". This list
// is first in classification order, so a suffix added both here and in another list counts as
// text.
const QStringList kTextExtensions = {
    QStringLiteral("abc"), QStringLiteral("adb"), QStringLiteral("ascii85"), QStringLiteral("automount"),
    QStringLiteral("base32"), QStringLiteral("bib"), QStringLiteral("c"), QStringLiteral("cbl"),
    QStringLiteral("cl"), QStringLiteral("cmake"), QStringLiteral("cpp"), QStringLiteral("cs"),
    QStringLiteral("css"), QStringLiteral("csv"), QStringLiteral("csvs"), QStringLiteral("cu"),
    QStringLiteral("cuh"), QStringLiteral("d"), QStringLiteral("dcl"), QStringLiteral("diff"),
    QStringLiteral("dsl"), QStringLiteral("e"), QStringLiteral("el"), QStringLiteral("erl"),
    QStringLiteral("etx"), QStringLiteral("f"), QStringLiteral("fb2"), QStringLiteral("feature"),
    QStringLiteral("fo"), QStringLiteral("gcode"), QStringLiteral("go"), QStringLiteral("gradle"),
    QStringLiteral("groovy"), QStringLiteral("gs"), QStringLiteral("gv"), QStringLiteral("gvp"),
    QStringLiteral("h"), QStringLiteral("hex"), QStringLiteral("hh"), QStringLiteral("hs"),
    QStringLiteral("htm"), QStringLiteral("html"), QStringLiteral("idl"), QStringLiteral("imy"),
    QStringLiteral("ini"), QStringLiteral("iptables"), QStringLiteral("jad"), QStringLiteral("java"),
    QStringLiteral("json"), QStringLiteral("katefl"), QStringLiteral("ldif"), QStringLiteral("lhs"),
    QStringLiteral("log"), QStringLiteral("lua"), QStringLiteral("ly"), QStringLiteral("m"),
    QStringLiteral("manifest"), QStringLiteral("mc2"), QStringLiteral("md"), QStringLiteral("me"),
    QStringLiteral("mk"), QStringLiteral("ml"), QStringLiteral("mm"), QStringLiteral("mo"),
    QStringLiteral("moc"), QStringLiteral("mof"), QStringLiteral("mrml"), QStringLiteral("ms"),
    QStringLiteral("mup"), QStringLiteral("nfo"), QStringLiteral("ocl"), QStringLiteral("ooc"),
    QStringLiteral("opml"), QStringLiteral("p"), QStringLiteral("po"), QStringLiteral("pot"),
    QStringLiteral("prf"), QStringLiteral("pri"), QStringLiteral("pro"), QStringLiteral("py"),
    QStringLiteral("qml"), QStringLiteral("qrc"), QStringLiteral("reg"), QStringLiteral("rej"),
    QStringLiteral("rs"), QStringLiteral("rst"), QStringLiteral("rt"), QStringLiteral("rtx"),
    QStringLiteral("sass"), QStringLiteral("scala"), QStringLiteral("scm"), QStringLiteral("scss"),
    QStringLiteral("service"), QStringLiteral("sgml"), QStringLiteral("sh"), QStringLiteral("spec"),
    QStringLiteral("srec"), QStringLiteral("ssa"), QStringLiteral("sub"), QStringLiteral("sv"),
    QStringLiteral("svh"), QStringLiteral("sylk"), QStringLiteral("t2t"), QStringLiteral("tcl"),
    QStringLiteral("tex"), QStringLiteral("texi"), QStringLiteral("tr"), QStringLiteral("ts"),
    QStringLiteral("tsv"), QStringLiteral("ttl"), QStringLiteral("twig"), QStringLiteral("txt"),
    QStringLiteral("uil"), QStringLiteral("uue"), QStringLiteral("v"), QStringLiteral("vala"),
    QStringLiteral("vcard"), QStringLiteral("vcs"), QStringLiteral("vhd"), QStringLiteral("vtt"),
    QStringLiteral("wml"), QStringLiteral("wmls"), QStringLiteral("xmi"), QStringLiteral("xml"),
    QStringLiteral("xxe"),
};

// "ts" is in the text list and not here, so "clip.ts" is classed as text, while "clip.m2t" is a
// video.
const QStringList kVideoExtensions = {
    QStringLiteral("3g2"), QStringLiteral("3gp"), QStringLiteral("avi"), QStringLiteral("axv"),
    QStringLiteral("dv"), QStringLiteral("fli"), QStringLiteral("flv"), QStringLiteral("fxm"),
    QStringLiteral("m1u"), QStringLiteral("m2t"), QStringLiteral("mj2"), QStringLiteral("mjpeg"),
    QStringLiteral("mk3d"), QStringLiteral("mkv"), QStringLiteral("mng"), QStringLiteral("mov"),
    QStringLiteral("movie"), QStringLiteral("mp4"), QStringLiteral("mpeg"), QStringLiteral("nsv"),
    QStringLiteral("ogm"), QStringLiteral("ogv"), QStringLiteral("qt"), QStringLiteral("rv"),
    QStringLiteral("viv"), QStringLiteral("webm"), QStringLiteral("wmp"), QStringLiteral("wmv"),
};

// Must stay below the five lists: it copies them during static initialisation, and placed above
// them it would read lists not yet constructed. The position is the kind number: "mp4" is not in
// list 0 but is in list 1, so its kind is 1. Reordering changes those numbers, and a sixth list
// would take 5, the number for a suffix found nowhere.
const QVector<QStringList> kFileKindExtensions = {kTextExtensions, kVideoExtensions, kAudioExtensions, kImageExtensions,
                                                   kDocumentExtensions};

}  // namespace GlobalConstants
