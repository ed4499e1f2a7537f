// The library's one status table (cmake/contract/status.table, made into replay_status.h): every
// code has one name and one text, each part's statuses are rows that name that part, and the
// texts the C library and the replay core answer with are the table's. A code the DLL reports and
// the C library does not is no C library status, so the two never mean different things by one
// number.
#include "osme/osme.h"
#include "replay/replay.h"
#include "replay_status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

namespace status = replay::status;

bool reports(int code, unsigned part) {
    const status::Row* row = status::find(code);
    return row != nullptr && (row->parts & part) != 0;
}

TEST(StatusTable, EveryCodeHasOneNameAndOneText) {
    std::set<int> codes;
    std::set<std::string> names, texts;
    for (const status::Row& row : status::rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_TRUE(texts.insert(row.text).second) << row.text;
        EXPECT_FALSE(std::string(row.text).empty());
        EXPECT_NE(row.parts, 0u);
        EXPECT_LE(row.code, 0); // 0 for success, negative for every failure
        EXPECT_EQ(status::find(row.code), &row);
    }
    EXPECT_EQ(status::find(1), nullptr);
}

TEST(StatusTable, EachPartReportsOnlyItsOwnRows) {
    const int core[] = {replay::statusOk,         replay::statusNoData,
                        replay::statusBrokenPack, replay::statusNotSndh,
                        replay::statusTooLarge,   replay::statusBadSubtune,
                        replay::statusInitFault,  replay::statusInitTimeout,
                        replay::statusNotLoaded,  replay::statusBadRate};
    for (int code : core) EXPECT_TRUE(reports(code, status::partCore)) << code;
    const int c[] = {OSME_OK,        OSME_NO_DATA,     OSME_BROKEN_PACK,  OSME_NOT_SNDH,
                     OSME_TOO_LARGE, OSME_BAD_SUBTUNE, OSME_INIT_FAULT,   OSME_INIT_TIMEOUT,
                     OSME_BAD_RATE,  OSME_NULL_HANDLE, OSME_NULL_POINTER, OSME_BAD_ARGUMENT,
                     OSME_NO_MEMORY};
    for (int code : c) EXPECT_TRUE(reports(code, status::partLibosme)) << code;
    // The DLL's own failures: a record pointer missing, memory, its thread, its file, its release.
    const int dll[] = {status::nullPointer,    status::noMemory,     status::noThread,
                       status::unreadableFile, status::fileTooLarge, status::libraryClosing};
    for (int code : dll) EXPECT_TRUE(reports(code, status::partDll)) << code;
    // Out of memory is one status wherever it is reported, and not "too large".
    EXPECT_EQ(OSME_NO_MEMORY, status::noMemory);
    EXPECT_NE(status::noMemory, status::tooLarge);
}

TEST(StatusTable, TheCLibraryAndTheCoreAnswerWithTheTablesTexts) {
    for (const status::Row& row : status::rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(replay::statusText(row.code), row.text);
        if ((row.parts & status::partLibosme) != 0)
            EXPECT_STREQ(osme_status_text(row.code), row.text);
        else // the DLL's, the header parser's, the depacker's: not the C library's
            EXPECT_STREQ(osme_status_text(row.code), "unknown status");
    }
    EXPECT_STREQ(replay::statusText(1), "unknown error");
    EXPECT_STREQ(osme_status_text(-1000), "unknown status");
}

} // namespace
