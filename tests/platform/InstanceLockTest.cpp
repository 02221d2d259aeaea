/*
 * Tests InstanceLock on a lock file in a temporary folder. Only one holder is allowed at a time,
 * whether the second comes from the same process or a forked one. The lock is released when its
 * holder goes out of scope. A missing folder gives Unavailable. PathFor must depend on the title
 * and the normalised folder, and must lie outside that folder.
 */
#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using platform::InstanceLock;

TEST(InstanceLock, OneHolderPerTitleAndFolderForTheLifeOfTheProcess) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"lauf.lock"_s);
    {
        InstanceLock first(path);
        ASSERT_EQ(first.TryLock(), InstanceLock::Result::Taken);
        InstanceLock second(path);
        // A second lock object in the same process is refused too, so holding belongs to the lock
        // object and not only to the process.
        EXPECT_EQ(second.TryLock(), InstanceLock::Result::HeldByOther);
        // Another process sees it held as well.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child answers only through its exit status. _exit skips the parent's teardown
            // and atexit handlers in the copy.
            InstanceLock child(path);
            ::_exit(child.TryLock() == InstanceLock::Result::HeldByOther ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The file stays behind, as after a kill, but nobody holds it.
    EXPECT_TRUE(QFile::exists(path));
    // Leaving the block destroyed both locks, so a new object can take the file that remains.
    InstanceLock again(path);
    EXPECT_EQ(again.TryLock(), InstanceLock::Result::Taken);

    // The folder fehlt does not exist; that is reported as Unavailable, not as held.
    InstanceLock nowhere(dir.filePath(u"fehlt/lauf.lock"_s));
    EXPECT_EQ(nowhere.TryLock(), InstanceLock::Result::Unavailable);
}

TEST(InstanceLock, PathDependsOnTitleAndAbsoluteFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"a"_s));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"b"_s));
    const QString a = dir.filePath(u"a"_s);
    EXPECT_EQ(InstanceLock::PathFor(u"chronivo"_s, a),
              InstanceLock::PathFor(u"chronivo"_s, a + u"/../a/"_s));
    EXPECT_NE(InstanceLock::PathFor(u"chronivo"_s, a),
              InstanceLock::PathFor(u"chronivo"_s, dir.filePath(u"b"_s)));
    EXPECT_NE(InstanceLock::PathFor(u"chronivo"_s, a), InstanceLock::PathFor(u"lauf"_s, a));
    EXPECT_FALSE(InstanceLock::PathFor(u"chronivo"_s, a).startsWith(a))
        << "nothing is written into the working folder";
}
