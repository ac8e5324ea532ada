// SPDX-License-Identifier: GPL-3.0-or-later
// --json of every listing mode through the real binary, read back with Qt's parser and
// turned into the text lines again: the same figures and the same bytes, for names
// with a line feed, a tab and bytes that are not UTF-8.
#include "core/foundation.h"
#include "platform/host.h"
#include "tests/apps/bundles.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using testing_support::ProgramResult;
using testing_support::runProgram;

namespace {

// The awkward name every path below carries.
const std::string odd = "odd \n\t\xff\xfe name";

// The home directory is built once and shared by every test of the suite. Each test expects the
// text and the JSON to describe that same state, so a test that changed the files would disturb
// the others.
class Json : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new testing_support::Scratch;
        // The home itself carries the awkward name, so every absolute path below it holds the
        // bytes that are not UTF-8, even where the last part of the path is plain.
        home_ = new std::string(scratch_->dir(odd + " home"));
        const std::string h = *home_ + "/";
        testing_support::writeFile(h + ".npm/_cacache/" + odd, 5000);
        // The only file here of this size: the --large test expects exactly one entry of at least
        // 100'000'000 bytes, while the others stay at 20000 or less.
        testing_support::allocateFile(h + "Downloads/" + odd + ".mov", 100'000'000);
        testing_support::makeBundle(h + "Applications/" + odd + ".app", "com.example.odd", 20000);
        testing_support::writeFile(
            h + "Library/Mobile Documents/com~apple~CloudDocs/" + odd + ".txt", 3000);
    }
    static void TearDownTestSuite() {
        delete home_;
        delete scratch_;
    }

    // The mode's text and its JSON document, both with status 0 and nothing on stderr.
    static std::pair<std::string, QJsonValue> both(const std::string& option) {
        // Both runs get the same environment, which leaves --json as the only difference between
        // them. The language is fixed because the tests spell out English words of the text.
        const std::vector<std::string> env = {"LANGUAGE=en", "LC_ALL=C.UTF-8", "TMPDIR=" + *home_};
        const ProgramResult text = runProgram({.args = {option}, .home = *home_, .env = env});
        const ProgramResult json =
            runProgram({.args = {option, "--json"}, .home = *home_, .env = env});
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(json.err, "");
        EXPECT_EQ(json.out.back(), '\n');
        QJsonParseError error{};
        // The parser reports an error for anything but white space after the document, so this
        // also proves that stdout holds one document and nothing else.
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError)
            << error.errorString().toStdString() << " at " << error.offset << "\n"
            << json.out;
        EXPECT_TRUE(doc.isObject());
        // The checks above do not stop the test: after a failed parse this is an empty object, and
        // the lookups that follow fail too.
        return {text.out, doc.object()};
    }

    // Pointers, so that the directory is made when the suite starts and released when it ends, not
    // at program start and exit.
    static testing_support::Scratch* scratch_;
    static std::string* home_;
};

testing_support::Scratch* Json::scratch_ = nullptr;
std::string* Json::home_ = nullptr;

// A text as the JSON holds it: a string, or {"base64": ...} for bytes that are not UTF-8.
std::string bytes(const QJsonValue& v) {
    if (v.isString()) return v.toString().toStdString();
    EXPECT_TRUE(v.isObject()) << "neither a string nor an object";
    const QJsonObject o = v.toObject();
    // The wrapper must have this one key and no other. For example, the two bytes ff fe arrive as
    // "//4=" and are decoded below to the same two bytes.
    EXPECT_EQ(o.keys(), QStringList{QStringLiteral("base64")});
    return QByteArray::fromBase64(o.value(QStringLiteral("base64")).toString().toLatin1())
        .toStdString();
}

// Whole numbers count as doubles for isDouble() too. A fraction such as 100.5 would come back as 0
// from toInteger().
int64_t number(const QJsonValue& v) {
    // Exact: QJsonValue keeps integers as 64-bit.
    EXPECT_TRUE(v.isDouble()) << "not a number";
    return v.toInteger();
}

QJsonArray array(const QJsonValue& doc, const char* name) {
    const QJsonObject o = doc.toObject();
    // The list must be the only top-level key, so adding a second one beside it fails here.
    EXPECT_EQ(o.keys(), QStringList{QString::fromLatin1(name)});
    return o.value(QLatin1String(name)).toArray();
}

// A missing key is reported by name and gives an undefined value, so the test goes on.
QJsonValue at(const QJsonValue& o, const char* key) {
    EXPECT_TRUE(o.toObject().contains(QLatin1String(key))) << key;
    return o.toObject().value(QLatin1String(key));
}

} // namespace

TEST_F(Json, JunkListsTheSameFolders) {
    const auto [text, doc] = both("--junk");
    std::string again;
    // An entry that is not running still ends in the space before the empty last field.
    for (const QJsonValue j : array(doc, "junk"))
        again += core::gb(number(at(j, "size"))) + " " + bytes(at(j, "name")) + " " +
                 bytes(at(j, "path")) + " " + (at(j, "running").toBool() ? "(running)" : "") + "\n";
    // Compared as one string, because a name may contain a line feed and splitting into lines
    // would cut it. This also ties the order of the entries.
    EXPECT_EQ(again, text);
    // Two empty listings would be equal, so the text must show the awkward name.
    EXPECT_NE(text.find(odd), std::string::npos) << text;
}

TEST_F(Json, LargeListsTheSameFilesWithTheirExactSizeAndDate) {
    const auto [text, doc] = both("--large");
    platform::HostSystem sys;
    std::string again;
    const QJsonArray files = array(doc, "files");
    // Also makes files[0] valid at the end of the test.
    ASSERT_EQ(files.size(), 1);
    for (const QJsonValue f : files) {
        const QString used = at(f, "used").toString();
        // Without the Z, Qt would read the time as local and the seconds below could be shifted by
        // the zone's offset.
        EXPECT_TRUE(used.endsWith(QLatin1Char('Z'))) << used.toStdString();
        const QDateTime when = QDateTime::fromString(used, Qt::ISODate);
        ASSERT_TRUE(when.isValid()) << used.toStdString();
        EXPECT_GE(number(at(f, "size")), 100'000'000);
        // "local " has a trailing space to be as wide as "iCloud".
        again += core::gb(number(at(f, "size"))) + " " +
                 (at(f, "synced").toBool() ? "iCloud" : "local ") + " " +
                 sys.numericDate(std::time_t(when.toSecsSinceEpoch())) + " " +
                 bytes(at(f, "path")) + "\n";
    }
    EXPECT_EQ(again, text);
    EXPECT_TRUE(at(files[0], "path").isObject()) << "not UTF-8, so written as bytes";
}

TEST_F(Json, AppsListsTheSameApplications) {
    const auto [text, doc] = both("--apps");
    std::string again;
    const QJsonArray apps = array(doc, "apps");
    ASSERT_GE(apps.size(), 1);
    for (const QJsonValue a : apps) {
        again += core::gb(number(at(a, "size"))) + " " + bytes(at(a, "bundleID")) + " " +
                 bytes(at(a, "name")) +
                 " leftovers: " + std::to_string(number(at(a, "leftovers"))) + "\n";
        // The text line has no path, so it is checked here: each application must lie in the test
        // home, none elsewhere on the machine.
        EXPECT_EQ(bytes(at(a, "path")).rfind(*home_ + "/Applications/", 0), 0u);
    }
    EXPECT_EQ(again, text);
    EXPECT_NE(text.find(odd), std::string::npos) << text;
}

TEST_F(Json, InfoHoldsTheFieldsOfItsLine) {
    const auto [text, doc] = both("--info");
    // The text is this single line. Further keys in the document would not fail the test.
    EXPECT_EQ(
        std::string("private calls: ") + (at(doc, "privateCalls").toBool() ? "true" : "false") +
            " language: " + bytes(at(doc, "language")) + " " + bytes(at(doc, "system")) + "\n",
        text);
}

TEST_F(Json, PlanHoldsTheReportsFiguresAndPaths) {
    const auto [text, doc] = both("--plan");
    EXPECT_EQ(bytes(at(doc, "mode")), "plan");
    // With an empty lastError the line still ends in a space, as in "refused 0 ".
    std::string again = "PLAN local " + core::gb(number(at(doc, "before"))) + " -> " +
                        core::gb(number(at(doc, "after"))) + "\n" + bytes(at(doc, "summary")) +
                        "\nitems " + std::to_string(number(at(doc, "removed"))) + " bytes " +
                        core::gb(number(at(doc, "freed"))) + " refused " +
                        std::to_string(number(at(doc, "refused"))) + " " +
                        bytes(at(doc, "lastError")) + "\n";
    // The order matters: all kept paths come before those not uploaded.
    for (const QJsonValue p : at(doc, "kept").toArray()) again += "kept: " + bytes(p) + "\n";
    const QJsonArray waiting = at(doc, "notUploaded").toArray();
    for (const QJsonValue p : waiting) again += "not uploaded: " + bytes(p) + "\n";
    EXPECT_EQ(again, text);
    // This host has no iCloud: the file counts as not uploaded, with its own bytes.
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(bytes(waiting[0]),
              *home_ + "/Library/Mobile Documents/com~apple~CloudDocs/" + odd + ".txt");
    // A zero would match in both outputs, so the figure must be a real one.
    EXPECT_GT(number(at(doc, "before")), 0);
}
