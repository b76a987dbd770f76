// Custom functions: declarations in the engine's form, the refusals at
// engine start, changes refused while the engine runs, declarations shared
// by name, and calls from SQL: arguments as parameters, results by type.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset/DatabaseError.h"
#include "engine/base/LittleEndian.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnFunctions.h"
#include "engine/components/TarnParams.h"
#include "engine/cursor/DataCursor.h"
#include "engine/sql/QueryStatement.h"
#include "engine/storage/DataEngine.h"
#include "tests/engine/components/ComponentErrors.h"
#include "tests/engine/components/ComponentFixture.h"
#include "tests/engine/components/StoredFieldValue.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using dataset::TFieldType;
using dataset::TVariant;
using TBytes = std::vector<std::uint8_t>;

// Compared as a whole with the error of each refused change, so any difference in wording fails
// the test.
constexpr const char* kEngineActive = "Cannot perform this operation when the engine is active";

// Adds a function with its result type and parameters, in the order given. The reference returned
// is the function Add made, so a test can go on changing it in place.
TTarnFunction& Declare(TTarnFunctions& functions, const std::string& name, TFieldType result,
                       const std::vector<TFieldType>& params = {}) {
  TTarnFunction& function = functions.Add(name);
  function.SetResultType(result);
  // A parameter is added first and typed afterwards, which is two separate changes to the list.
  for (TFieldType type : params) function.GetParams().Add().SetDataType(type);
  return function;
}

// Works on the function list of the engine component itself, the one read when the engine starts.
// Tests that need a list apart from the engine create a TTarnFunctions of their own.
class FunctionsTest : public ComponentFixture {
 protected:
  TTarnFunctions& Functions() { return GetEngineComponent().GetFunctions(); }
};

// Loads the declarations from a free-standing list, without starting the engine.
TEST_F(FunctionsTest, DeclarationsTakeTheEnginesTypes) {
  TTarnFunctions functions;
  Declare(functions, "Twice", TFieldType::Integer, {TFieldType::Integer});
  Declare(functions, "Note", TFieldType::Memo, {TFieldType::Memo, TFieldType::Currency, TFieldType::FixedChar});
  Declare(functions, "Picture", TFieldType::Graphic, {TFieldType::TypedBinary});
  // A name longer than a declaration can hold is cut: 200 characters go in and the expected name
  // has 128.
  Declare(functions, std::string(200, 'n'), TFieldType::Largeint);
  std::vector<TCustomFunctionDecl> declarations;
  EXPECT_EQ(functions.LoadFunctions(MaxCustomFunctions, declarations), 4u);
  // Stops the test here on a wrong count, since the loop below indexes declarations by the
  // expected rows.
  ASSERT_EQ(declarations.size(), 4u);

  struct TExpected {
    std::string Name;
    TEngineDataType Result;
    TEngineSubType ResultSub;
    // One pair of type and subtype for each parameter, in order, matching elements 0 and 1 of an
    // entry in Params.
    std::vector<std::pair<int, int>> Params;
  };
  const std::vector<TExpected> expected = {
      {"Twice", dt::Integer, st::None, {{dt::Integer, st::None}}},
      {"Note", dt::Blob, st::Memo, {{dt::Blob, st::Memo}, {dt::Float, st::Money}, {dt::String, st::FixedChar}}},
      {"Picture", dt::Blob, st::Graphic, {{dt::Blob, st::None}}},
      {std::string(128, 'n'), dt::LargeInt, st::None, {}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TCustomFunctionDecl& d = declarations[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(d.GetName(), expected[i].Name);
    EXPECT_EQ(d.ResultType, expected[i].Result);
    EXPECT_EQ(d.ResultSubType, expected[i].ResultSub);
    // Has to stop on a mismatch, because the count bounds the indexing of both lists below.
    ASSERT_EQ(d.ParamCount, expected[i].Params.size());
    for (std::size_t p = 0; p < expected[i].Params.size(); ++p) {
      EXPECT_EQ(d.Params[p][0], expected[i].Params[p].first) << p;
      EXPECT_EQ(d.Params[p][1], expected[i].Params[p].second) << p;
    }
    // The entry after the last parameter must have type 0, so the list is closed as well as
    // counted. With the one parameter of "Picture" that is Params[1]; with none it is Params[0].
    EXPECT_EQ(d.Params[d.ParamCount][0], 0);
  }
}

TEST_F(FunctionsTest, ADeclarationWithoutAnEngineTypeOrBeyondTheTableFailsTheStart) {
  struct TCase {
    const char* Name;
    // This member has the name of the free helper but hides it only inside the struct; the lambdas
    // in the table stand outside it and call the helper.
    std::function<void(TTarnFunctions&)> Declare;
    std::string Message;
  };
  // The messages name the function at fault, except for the last one, which concerns the list as a
  // whole. A Variant result is reported like a missing one because Variant has no engine type.
  const std::vector<TCase> cases = {
      {"no result type", [](TTarnFunctions& f) { Declare(f, "F", TFieldType::Unknown); },
       "No function result type for function 'F'"},
      {"result type the engine lacks", [](TTarnFunctions& f) { Declare(f, "V", TFieldType::Variant); },
       "No function result type for function 'V'"},
      {"no parameter type",
       [](TTarnFunctions& f) { Declare(f, "G", TFieldType::Integer, {TFieldType::Integer, TFieldType::Unknown}); },
       "Function parameter data type missing for function 'G'"},
      {"65 parameters",
       [](TTarnFunctions& f) { Declare(f, "H", TFieldType::Integer, std::vector<TFieldType>(65, TFieldType::Float)); },
       "Too many parameters for function 'H'"},
      {"1024 functions",
       [](TTarnFunctions& f) {
         for (int i = 0; i < 1024; ++i) Declare(f, "F" + std::to_string(i), TFieldType::Integer);
       },
       "Too many functions"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A valid function goes in first, so the refusal must come from what the case adds after it.
    Declare(Functions(), "Fine", TFieldType::Integer, {TFieldType::Integer});
    c.Declare(Functions());
    EXPECT_EQ(DatabaseErrorOf([] { GetEngineComponent().SetActive(true); }), c.Message);
    EXPECT_FALSE(GetEngineComponent().GetActive());
    // The list keeps its declarations after a failed start. Without this the next case would meet
    // the bad function of this one; clearing works because the engine is still stopped.
    Functions().Clear();
  }
  // 64 parameters and 1023 functions fit.
  Declare(Functions(), "Wide", TFieldType::Integer, std::vector<TFieldType>(64, TFieldType::Float));
  // Starts at 1 because "Wide" already takes one place: "Wide" and F1 to F1022 make 1023.
  for (int i = 1; i < 1023; ++i) Declare(Functions(), "F" + std::to_string(i), TFieldType::Integer);
  GetEngineComponent().SetActive(true);
  EXPECT_TRUE(GetEngineComponent().GetActive());
  // Stops before the next line would dereference a null pointer.
  ASSERT_NE(GetDataEngine().FindCustomFunction("Wide"), nullptr);
  EXPECT_EQ(GetDataEngine().FindCustomFunction("Wide")->ParamCount, 64);
  // The last function declared is found too, so the list was loaded to its end.
  EXPECT_NE(GetDataEngine().FindCustomFunction("F1022"), nullptr);
}

// Covers changes to a function, to its parameters and to the list that holds it, then the same
// kind of change once the engine has stopped.
TEST_F(FunctionsTest, DeclarationsCannotChangeWhileTheEngineRuns) {
  TTarnFunction& function = Declare(Functions(), "F", TFieldType::Integer, {TFieldType::Integer});
  GetEngineComponent().SetActive(true);

  // Setting a value a declaration already has is no change.
  function.SetResultType(TFieldType::Integer);
  // These setters must not throw here; an exception would end the test as a failure.
  function.SetName("F");
  function.GetParams().GetItem(0).SetDataType(TFieldType::Integer);

  // A list that belongs to no engine. It supplies the values for the assignments below and can
  // itself be changed later while the engine runs.
  TTarnFunctions other;
  Declare(other, "G", TFieldType::Float);
  struct TCase {
    const char* Name;
    std::function<void()> Change;
  };
  // The lambdas run in the loop below, not here. Each row relies on the earlier ones having been
  // refused, since all of them act on the same function and list.
  const std::vector<TCase> changes = {
      {"result type", [&] { function.SetResultType(TFieldType::Float); }},
      {"name", [&] { function.SetName("G"); }},
      {"parameter type", [&] { function.GetParams().GetItem(0).SetDataType(TFieldType::Float); }},
      {"parameter added", [&] { function.GetParams().Add(); }},
      {"parameters cleared", [&] { function.GetParams().Clear(); }},
      {"parameters set", [&] { function.SetParams(other.GetItem(0).GetParams()); }},
      {"function assigned", [&] { function.Assign(other.GetItem(0)); }},
      {"function added", [&] { Functions().Add("H"); }},
      {"function deleted", [&] { Functions().Delete(0); }},
      {"list set", [&] { GetEngineComponent().SetFunctions(other); }},
  };
  for (const TCase& c : changes) EXPECT_EQ(DatabaseErrorOf(c.Change), kEngineActive) << c.Name;
  // A refused change must leave nothing half done: there is still one function, with its old
  // result type and its one parameter.
  EXPECT_EQ(Functions().GetCount(), 1u);
  EXPECT_EQ(function.GetResultType(), TFieldType::Integer);
  EXPECT_EQ(function.GetParams().GetCount(), 1u);

  GetEngineComponent().SetActive(false);
  // With the engine stopped the same assignment succeeds and replaces the whole list. F is gone
  // from it, so the reference taken at the start is not used from here on.
  GetEngineComponent().SetFunctions(other);
  ASSERT_EQ(Functions().GetCount(), 1u);
  EXPECT_EQ(Functions().GetItem(0).GetName(), "G");
  EXPECT_EQ(Functions().GetItem(0).GetResultType(), TFieldType::Float);
  // A list of no engine's may change at any time.
  GetEngineComponent().SetActive(true);
  other.Add("K");
  EXPECT_EQ(other.GetCount(), 2u);
}

// Names are matched without regard to case, so "f" joins "F".
TEST_F(FunctionsTest, FunctionsOfOneNameShareTheFirstOnesDeclaration) {
  TTarnFunctions functions;
  TTarnFunction& first = Declare(functions, "F", TFieldType::Integer);
  TTarnFunction& second = functions.Add("f");
  // Set through the second function but seen through the first, because both use one declaration.
  second.SetResultType(TFieldType::Memo);
  EXPECT_EQ(first.GetResultType(), TFieldType::Memo);
  // Reading by position also follows the sharing: position 1 answers with the first function as
  // long as the names match, and with the second one after the rename below.
  EXPECT_EQ(&functions.GetItem(1), &first);
  EXPECT_EQ(&functions.FunctionByName("F"), &first);
  EXPECT_EQ(DatabaseErrorOf([&] { functions.FunctionByName("X"); }), "Function 'X' not found");

  // A rename is the function's own: the other keeps its name and, no longer
  // sharing, the second has a declaration of its own again.
  second.SetName("G");
  EXPECT_EQ(first.GetName(), "F");
  EXPECT_EQ(second.GetName(), "G");
  EXPECT_EQ(&functions.GetItem(1), &second);
  // The Memo set earlier went into the shared declaration, which stays with "F", so the second
  // function starts again without a type.
  EXPECT_EQ(second.GetResultType(), TFieldType::Unknown);
  EXPECT_EQ(first.GetDisplayName(), "F");
  // Without a name, the display name falls back to the class name.
  EXPECT_EQ(functions.Add().GetDisplayName(), "TTarnFunction");
}

// ---- Calls from SQL ----

class FunctionCallsTest : public FunctionsTest {
 protected:
  // One column for each kind of result the tests store, all in a single table. Res is a second
  // memo, so a result can be stored without overwriting the argument in Notes.
  void SetUp() override {
    CreateTable("t", {MakeField(0, "I", dt::Integer, 0, 0), MakeField(0, "L", dt::LargeInt, 0, 0),
                      MakeField(0, "F", dt::Float, 0, 0), MakeField(0, "S", dt::String, 20, 0),
                      MakeField(0, "Notes", dt::Blob, 0, 0, st::Memo), MakeField(0, "Res", dt::Blob, 0, 0, st::Memo)});
  }

  // Declares the functions, connects a database on the scratch folder
  // (which starts the engine) and adds one row with a memo.
  void Connect() {
    // Opening the database starts the engine, so a test has to declare its functions before it
    // calls Connect; afterwards the list refuses changes.
    Database = std::make_unique<TTarnDatabase>(nullptr);
    Database->SetDatabaseName("Shop");
    Database->SetDirectory(FolderPath());
    Database->Open();
    // The other columns get no value and stay null, which the argument test relies on when it
    // passes S.
    Run("INSERT INTO t (I, Notes) VALUES (1, 'a memo')");
  }

  // Prepares and executes one statement without parameters. It needs the open database, so Connect
  // has to come first.
  void Run(const std::string& sql) {
    TQueryStatement statement(*Database->GetDataDirectory());
    statement.Prepare(sql, 1, 1);
    statement.Execute({}, false);
  }

  // The stored bytes of a field of the one row; none when null.
  std::optional<TBytes> Stored(const std::string& name) {
    // Reads record 0, the row that Connect inserted.
    return StoredFieldValue(*Database->GetDataDirectory(), "t", 0, name);
  }

  // The database goes first, so it is closed before the base class clears up what it was using.
  void TearDown() override {
    Database.reset();
    FunctionsTest::TearDown();
  }

  // Empty until Connect; Run and Stored dereference it without a check.
  std::unique_ptr<TTarnDatabase> Database;
};

TEST_F(FunctionCallsTest, AMemoArgumentArrivesAsABlobParameter) {
  Declare(Functions(), "Echo", TFieldType::Memo, {TFieldType::Memo, TFieldType::Integer, TFieldType::String});
  // Collects the function name and then each argument as "type:value", so that one comparison at
  // the end covers order, types and values.
  std::vector<std::string> seen;
  GetEngineComponent().SetOnCustomFunction([&](dataset::TComponent& sender, const std::string& name,
                                               TTarnParams& params, TVariant& result) {
    EXPECT_EQ(&sender, &GetEngineComponent());
    // The result arrives as null, so a handler that sets nothing has answered null.
    EXPECT_TRUE(result.IsNull());
    seen.push_back(name);
    for (std::size_t i = 0; i < params.GetCount(); ++i) {
      const TTarnParam& p = params.GetItem(i);
      seen.push_back(std::string(dataset::FieldTypeName(p.GetDataType())) + ":" +
                     (p.GetIsNull() ? "null" : p.GetAsString()));
    }
    // Uses the argument's content in the result, which shows that the memo's text arrived and not
    // merely a reference to it.
    result = "<" + params.GetItem(0).GetAsBlob() + ">";
  });
  Connect();
  Run("UPDATE t SET Res = Echo(Notes, I + 1, S)");
  EXPECT_EQ(seen, (std::vector<std::string>{"ECHO", "Blob:a memo", "Integer:2", "String:null"}));
  // A memo is stored as its bare text: eight bytes, with no closing zero.
  EXPECT_EQ(Stored("Res"), TBytes({'<', 'a', ' ', 'm', 'e', 'm', 'o', '>'}));
}

// Each case returns one value for one declared type and compares the bytes then stored in the
// column. A value that cannot be converted gives null and not an error.
TEST_F(FunctionCallsTest, ResultsAreConvertedToTheDeclaredTypeOrGiveNull) {
  struct TCase {
    const char* Name;
    TFieldType Declared;
    const char* Column;
    TVariant Result;
    // The expected bytes of the column, or nullopt when the column must be null.
    std::optional<TBytes> Stored;
  };
  // Expected values are built as stored, in little-endian order: 8 bytes for a large integer, 4
  // for an integer and 8 for a float.
  TBytes largeInt(8);
  WriteI64LE(largeInt.data(), 5000000000000);
  TBytes twelve(4);
  WriteI32LE(twelve.data(), 12);
  TBytes oneAndAHalf(8);
  WriteF64LE(oneAndAHalf.data(), 1.5);
  TBytes three(4);
  WriteI32LE(three.data(), 3);
  // S is declared with 20 characters and stored in 21 bytes, so "ok" is followed by 19 zeros.
  TBytes text(21, 0);
  text[0] = 'o';
  text[1] = 'k';
  // Currency values are given in ten-thousandths, so 15000 is 1.5.
  const std::vector<TCase> cases = {
      {"left Null", TFieldType::Integer, "I", TVariant::Null(), std::nullopt},
      {"Unassigned", TFieldType::Integer, "I", TVariant(), std::nullopt},
      // A BLOB result takes a text only.
      {"number for a BLOB", TFieldType::Memo, "Res", std::int32_t{5}, std::nullopt},
      {"text for a BLOB", TFieldType::Memo, "Res", "memo text", TBytes{'m', 'e', 'm', 'o', ' ', 't', 'e', 'x', 't'}},
      {"large integer", TFieldType::Largeint, "L", std::int64_t{5000000000000}, largeInt},
      {"word", TFieldType::Integer, "I", TVariant::FromWord(3), three},
      {"text that is a number", TFieldType::Integer, "I", "12", twelve},
      {"text that is no number", TFieldType::Integer, "I", "abc", std::nullopt},
      {"currency as float", TFieldType::Float, "F", TVariant::FromCurrency(15000), oneAndAHalf},
      {"text", TFieldType::String, "S", "ok", text},
      // The result buffer holds a string value of 512 characters at most.
      {"text too long", TFieldType::String, "Res", std::string(600, 'x'), std::nullopt},
      {"bytes", TFieldType::Integer, "I", TVariant::FromBytes({1, 2}), std::nullopt},
  };
  // One function for each case, R0, R1 and so on, all declared before Connect because the running
  // engine takes no more.
  for (std::size_t i = 0; i < cases.size(); ++i)
    Declare(Functions(), "R" + std::to_string(i), cases[i].Declared);
  // Selects the value the single handler returns. The handler captures it by reference, so the
  // loop below has to count with this same variable.
  std::size_t current = 0;
  GetEngineComponent().SetOnCustomFunction(
      [&](dataset::TComponent&, const std::string&, TTarnParams&, TVariant& result) { result = cases[current].Result; });
  Connect();
  for (current = 0; current < cases.size(); ++current) {
    const TCase& c = cases[current];
    SCOPED_TRACE(c.Name);
    // Fills the columns first, so a null found afterwards must come from the function and not from
    // an earlier case.
    Run("UPDATE t SET I = 99, L = 99, F = 99, S = 'before', Res = 'before'");
    // For the large integer, the fifth case, this runs UPDATE t SET L = R4().
    Run(std::string("UPDATE t SET ") + c.Column + " = R" + std::to_string(current) + "()");
    EXPECT_EQ(Stored(c.Column), c.Stored);
  }
}

TEST_F(FunctionCallsTest, WithoutAnEventEveryCallIsNull) {
  Declare(Functions(), "Nothing", TFieldType::Integer);
  bool called = false;
  GetEngineComponent().SetOnCustomFunction(
      [&](dataset::TComponent&, const std::string&, TTarnParams&, TVariant& result) {
        called = true;
        result = std::int32_t{1};
      });
  // An empty function takes the handler away again; the flag shows that the first one was not
  // kept.
  GetEngineComponent().SetOnCustomFunction({});
  Connect();
  Run("UPDATE t SET I = Nothing()");
  EXPECT_FALSE(called);
  // The insert had stored 1 in I, so finding null proves that the statement ran and stored the
  // call's answer.
  EXPECT_EQ(Stored("I"), std::nullopt);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
