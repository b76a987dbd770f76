/*
 * Checks how an error code and its context become an exception with a finished message. Most tests
 * raise an error through one helper and look at the exception it caught; some then ask the shared
 * error state, which keeps the context of the last raise. A pending operating system error is
 * stored there first and used up by the next raise. The rest covers foreign exceptions, raises
 * from several threads at once and the errno mapping.
 */
#include "engine/base/EngineError.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/ConvertError.h"
#include "engine/base/OSErrorMap.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Returns a copy of the raised exception, so that a test can look at it after the handler has
// ended. ADD_FAILURE is used because FAIL would need a function returning void.
ETarnEngineError Raised(TEngineErrorCode code, const TErrorArgs& args = {}) {
  try {
    RaiseError(code, args);
  } catch (const ETarnEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "RaiseError returned";
  return ETarnEngineError({}, "");
}

TEST(EngineError, MessageCarriesCodeAndFilledText) {
  ETarnEngineError e = Raised(err::RecordLock, {.Table = "customer"});
  EXPECT_STREQ(e.what(), "Tarn Engine Error # 10258 Cannot lock record in the table 'customer'");
  EXPECT_EQ(e.ErrorCode, 10258);
  EXPECT_EQ(e.ErrorTableName, "customer");
  EXPECT_EQ(e.OSErrorCode, 0);
}

TEST(EngineError, PlaceholdersTakeContextInOrder) {
  struct Case {
    TEngineErrorCode code;
    TErrorArgs args;
    const char* text;
  };
  // Values go where the text of the code names them, not in the order of the argument fields:
  // 10023 puts the index before the table. An unknown code such as 1 gets the general text but
  // keeps its number, and the table it was given does not appear.
  const Case cases[] = {
      {9729, {.Table = "item", .Index = "ByInvoice"}, "Duplicate key found in the index 'ByInvoice' of the table 'item'"},
      {10023, {.Table = "t", .Field = "3", .Index = "ix"}, "Invalid field number '3' specified in the index 'ix' for the table 't'"},
      {10051, {.Table = "customer", .Message = "Expected x", .Line = 1, .Column = 8},
       "Filter error for the table 'customer' - Expected x at line 1, column 8"},
      {11949, {.Message = "bad", .Line = 2, .Column = 5}, "SQL parsing error - bad at line 2, column 5"},
      {9480, {.Database = "BelvaneDB"}, "The database 'BelvaneDB' is full and cannot contain any more tables"},
      {11016, {}, "There is insufficient operating system memory available for the current operation"},
      {15002, {}, "Error uncompressing data"},
      {1, {.Table = "x"}, "An unknown error occurred"},
  };
  for (const Case& c : cases) {
    ETarnEngineError e = Raised(c.code, c.args);
    EXPECT_EQ(std::string(e.what()), "Tarn Engine Error # " + std::to_string(c.code) + " " + c.text);
  }
}

TEST(EngineError, PendingOSErrorIsReportedOnceAsEngineCode) {
  // errno is set directly before the call that picks it up, since library calls in between could
  // change it.
  errno = EIO;  // not in the map
  EXPECT_EQ(GetEngineErrors().SetPendingOSError(), err::UnknownOSError);
  ETarnEngineError e = Raised(err::UnknownOSError, {.Table = "customer.dat"});
  // The exception carries the mapped engine code, not the errno value.
  EXPECT_EQ(e.OSErrorCode, 11047);
  EXPECT_STREQ(e.what(),
               "Tarn Engine Error # 11047 An unknown operating system error 11047 occurred with the table or "
               "backup file 'customer.dat'");
  // The raise above used up the pending error, so an unrelated later raise must report 0.
  EXPECT_EQ(GetEngineErrors().GetPendingOSError(), 0);
  EXPECT_EQ(Raised(err::RecordLock, {.Table = "t"}).OSErrorCode, 0);
}

TEST(EngineError, LongMessageIsCutTo254Characters) {
  ETarnEngineError e = Raised(err::SqlExecutionError, {.Message = std::string(400, 'x')});
  // The error state still holds the context of the raise after the exception was caught, so the
  // message can be built again here.
  std::string text = GetEngineErrors().GetErrorMessage(err::SqlExecutionError);
  EXPECT_EQ(text.size(), 254u);
  // The fixed start of the text is 22 characters long, which leaves 232 of the 400 "x" within the
  // limit of 254.
  EXPECT_EQ(text, "SQL execution error - " + std::string(254 - 22, 'x'));
  // The prefix with the code is put in front after the cut and does not count towards the 254.
  EXPECT_EQ(std::string(e.what()), "Tarn Engine Error # 11950 " + text);
  // The detail has its own limit: the 400 characters are cut to 255, whatever the message text
  // keeps.
  EXPECT_EQ(e.ErrorDetail.size(), 255u);
}

// An engine error gives its own code. Anything else gives 11047, even a thrown int that is no
// std::exception.
TEST(EngineError, ExceptionErrorCode) {
  EXPECT_EQ(GetExceptionErrorCode(Raised(err::RecordNotFound)), 8710);
  EXPECT_EQ(GetExceptionErrorCode(std::invalid_argument("conversion")), 11047);
  EXPECT_EQ(GetExceptionErrorCode(EConvertError("'x' is not a valid date")), 11047);
  EXPECT_EQ(GetExceptionErrorCode(std::make_exception_ptr(42)), 11047);
}

TEST(EngineError, EachThreadGetsItsOwnContext) {
  // Threads raising at once: every exception carries the code, names and
  // message of its own raise, never a mix with another thread's.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop changes it while the threads run; mismatches is shared by
    // reference and outlives them through the join below.
    threads.emplace_back([t, &mismatches] {
      for (int i = 0; i < 300; ++i) {
        const std::string table = "table" + std::to_string(t) + "_" + std::to_string(i);
        // At the same i, neighbouring threads raise different codes, so a shared context would
        // show up as a wrong code or text.
        const bool lock = (t + i) % 2 == 0;
        const TEngineErrorCode code = lock ? err::RecordLock : err::DuplicateKey;
        const std::string index = lock ? "" : "ix" + std::to_string(i);
        const std::string text = lock ? "Cannot lock record in the table '" + table + "'"
                                      : "Duplicate key found in the index '" + index + "' of the table '" + table + "'";
        try {
          RaiseError(code, {.Table = table, .Index = index});
        } catch (const ETarnEngineError& e) {
          if (e.ErrorCode != code || e.ErrorTableName != table || e.ErrorIndexName != index ||
              std::string(e.what()) != "Tarn Engine Error # " + std::to_string(code) + " " + text)
            ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(EngineError, OSErrorMap) {
  struct Case {
    int error;
    std::int32_t code;
  };
  // Several errno values share a code: a missing file and a bad directory part both give 11010.
  // EIO and 0 have no entry of their own and give 11047.
  const Case cases[] = {{ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012}, {EACCES, 11013},
                        {EPERM, 11013},  {EEXIST, 11013},  {EAGAIN, 11013}, {EROFS, 11013},  {EBADF, 11014},
                        {ENOMEM, 11016}, {ENODEV, 11023},  {EXDEV, 11025},  {EIO, 11047},    {0, 11047}};
  for (const Case& c : cases) EXPECT_EQ(OSErrorToEngineCode(c.error), c.code) << c.error;
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
