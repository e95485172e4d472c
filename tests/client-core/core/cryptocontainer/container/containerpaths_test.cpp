// Container paths split off their slashes must give what Qt's cleaning and
// file entries give, whatever the spelling.
#include "containertestsupport.h"

#include "core/cryptocontainer/containerpaths.h"

#include <QDir>
#include <QFileInfo>

using namespace CoreApi;

TEST(ContainerPathsTest, SplittingAPathGivesQtsCleanPathParentAndName)
{
    struct Case
    {
        const char* path;
        // Whether Qt's cleaning returns it as it is on every platform.
        bool clean;
        const char* parent;
        const char* name;
    };
    const Case cases[] = {
        {"/", true, "/", ""},
        {"/a", true, "/", "a"},
        {"/a/f", true, "/a", "f"},
        {"/a/..f", true, "/a", "..f"},
        {"/a/f.", true, "/a", "f."},
        {"/.chats/x", true, "/.chats", "x"},
        // A separator to Qt on Windows, where the cleaning turns it into "/".
        {"/a\\f", false, "/", "a\\f"},
        {"/a\\", false, "/", "a\\"},
        {"//a/f", false, "/a", "f"},
        {"/a//f", false, "/a", "f"},
        {"/a/./f", false, "/a", "f"},
        {"/a/b/../f", false, "/a", "f"},
        {"/a/f/", false, "/a", "f"},
        {"/a/.", false, "/", "a"},
        {"/..", false, "/../..", ".."},
        {"/../a", false, "/..", "a"},
        {"a/f", false, "a", "f"},
        {"a", false, ".", "a"},
        {"", false, "/..", ""},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ContainerPaths::isCleanAbsolutePath(path), c.clean);
        const QString cleaned = ContainerPaths::cleanedPath(path);
        EXPECT_EQ(cleaned, QDir::cleanPath(path));
        QString parent;
        QString name;
        ContainerPaths::splitCleanedPath(cleaned, &parent, &name);
        EXPECT_EQ(parent, QString::fromUtf8(c.parent));
        EXPECT_EQ(name, QString::fromUtf8(c.name));
        EXPECT_EQ(name, QFileInfo(cleaned).fileName());
        EXPECT_EQ(ContainerPaths::parentPathOf(cleaned), parent);
        EXPECT_EQ(ContainerPaths::dirNameOf(cleaned), QDir(cleaned).dirName());
        EXPECT_EQ(ContainerPaths::dirNameOf(path), QDir(path).dirName());
    }
}
