// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting items from the host's Trash for good.
#include "platform/host.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using testing_support::Scratch;
namespace fs = std::filesystem;

namespace {

bool there(const std::string& p) {
    // symlink_status looks at the link itself, so a link with a missing target still counts as
    // there.
    return fs::exists(fs::symlink_status(p));
}

std::string infoOf(platform::System& sys, const std::string& trashed) {
    // For an item at T/files/x the record is T/info/x.trashinfo; the name is taken from the
    // trashed path, which may differ from the original one.
    return fs::path(sys.trashFolder()).parent_path().string() + "/info/" +
           fs::path(trashed).filename().string() + ".trashinfo";
}

TEST(RemoveFromTrash, TakesTheTrashRecordAlong) {
    Scratch s, outside;
    platform::HostSystem sys;
    const std::string precious = outside.file("keep/data.txt", 10);
    const std::string items[] = {s.file("doc.txt", 10), s.file("Folder.app/Contents/x", 10),
                                 s.link("alias", outside / "keep")};
    for (const std::string& item : items) {
        // The second entry is the path of a file inside Folder.app, so the bundle folder is
        // trashed in its place.
        const auto moved = sys.trash(item == items[1] ? s / "Folder.app" : item);
        ASSERT_TRUE(moved) << item;
        ASSERT_TRUE(there(infoOf(sys, moved.value())));
        // The result is an error, so false means the item was deleted.
        EXPECT_FALSE(sys.removeFromTrash(moved.value()));
        EXPECT_FALSE(there(moved.value()));
        EXPECT_FALSE(there(infoOf(sys, moved.value())));
    }
    // The link went, not what it led to.
    EXPECT_TRUE(there(precious));
    // Gone already: the error, and the record of another item stays.
    const auto other = sys.trash(s.file("other.txt", 10));
    ASSERT_TRUE(other);
    EXPECT_TRUE(sys.removeFromTrash(sys.trashFolder() + "/no-such-item"));
    EXPECT_TRUE(there(infoOf(sys, other.value())));
    // Deletes the last item too, so the test leaves nothing of its own in the Trash.
    EXPECT_FALSE(sys.removeFromTrash(other.value()));
}

TEST(RemoveFromTrash, OutsideATrashDeletesOnlyTheItem) {
    Scratch s;
    platform::HostSystem sys;
    // The files and info folders are laid out as in a trash, but their parent is not one, so the
    // record must survive.
    const std::string item = s.file("files/x", 10);
    const std::string record = s.file("info/x.trashinfo", 10);
    // Here the parent is named .Trash- plus the user id, which makes it a volume's trash: the
    // record goes with the item.
    const std::string volumeTrash = s.file(".Trash-" + std::to_string(getuid()) + "/files/y", 10);
    const std::string volumeRecord =
        s.file(".Trash-" + std::to_string(getuid()) + "/info/y.trashinfo", 10);
    EXPECT_FALSE(sys.removeFromTrash(item));
    EXPECT_FALSE(there(item));
    EXPECT_TRUE(there(record));
    EXPECT_FALSE(sys.removeFromTrash(volumeTrash));
    EXPECT_FALSE(there(volumeRecord));
}

} // namespace
