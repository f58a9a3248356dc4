/*
 * Takes the override language from program text to its effect on a content row. ParseText stops
 * after parsing and returns the trees as text, while RunProgram goes on through Validate and
 * Execute against a symbol table, leaving at the first stage that refuses. The symbols usually
 * come from a Row, a table with one line whose "Force Download" cell is what FORCED reads and
 * writes, so the tests read a program's outcome from that cell. Grammar tests compare trees and
 * messages, validation tests compare comments, and execution tests compare the cell, the HRESULT
 * and traces of file checks.
 */
#include "update/downloader/ContentRowSymbols.h"
#include "update/downloader/ExecutionPlan.h"
#include "update/downloader/OverrideParser.h"
#include "update/downloader/OverrideScanner.h"
#include "update/downloader/ServiceContext.h"

#include "platform/version/version.h"

#include "OverrideTestUtil.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// When ok is false, items can still hold trees, because statements finished before the error stay
// in the plan: "FORCED = TRUE;" fails yet leaves SET(FORCED(),TRUE).
struct ParseResult {
    bool ok;
    std::string items; // the pushed items' trees, joined by " | "
    std::string error; // the parse's message
};

ParseResult ParseText(const std::string& text)
{
    ExecutionPlan plan;
    // GoogleTest allows one open capture of standard output at a time, so each capture has to be
    // ended by GetCapturedStdout before the next parse begins.
    testing::internal::CaptureStdout();
    bool ok = plan.Parse(text);
    // A library prints nothing on its host's standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::string items;
    for (const auto& item : plan.GetItems()) items += (items.empty() ? "" : " | ") + Tree(item);
    return {ok, items, plan.GetParseError()};
}

// A one-row content table with the given header and row.
class Row {
public:
    Row(const char* header, const char* row)
    {
        m_table.Create(header, ',', 0);
        m_table.AddRow(row, ',');
    }
    // Writes made through the symbols show up in this table, which is how Cell can check them
    // afterwards; the Row therefore has to outlive the symbols taken from it.
    CDelimitedArray& Table() { return m_table; }
    CContentRowSymbols Symbols(const std::string& projectFolder = {}) { return CContentRowSymbols(m_table[0], projectFolder); }
    std::string Cell(const char* column) const { return m_table.RowCol(0, column); }

private:
    CDelimitedArray m_table;
};

// hr means something only when parsed and valid are both true; on the earlier exits it is filled
// with S_OK although nothing was executed.
struct RunResult {
    bool parsed, valid;
    HRESULT hr;
    std::vector<std::string> comments;
};

// Runs the three stages in the order the plan needs: Parse fills it, Validate checks it, Execute
// changes the symbols. The comments are copied from the plan after the last stage reached, so they
// can come from validation or from execution.
RunResult RunProgram(const std::string& text, CSymbolTable& symbols)
{
    ExecutionPlan plan;
    testing::internal::CaptureStdout();
    bool parsed = plan.Parse(text);
    testing::internal::GetCapturedStdout();
    if (!parsed) return {false, false, S_OK, {}};
    if (!plan.Validate()) return {true, false, S_OK, plan.GetComments()};
    HRESULT hr = plan.Execute(symbols);
    return {true, true, hr, plan.GetComments()};
}

} // namespace

TEST(OverrideGrammar, TextsAndTheirItems)
{
    const std::string E = "syntax error";
    // The items are compared for refused texts too, which pins how far the parser got. ERR stands
    // where a name was accepted by the grammar but not recognised: FORCEDX parses and gives
    // SET(FORCED(),ERR), whereas AVAR gives AVAR(). Two layers of escapes meet in the string
    // cases: "\\N" reaches the parser as a backslash and N and becomes a newline, while "\n"
    // reaches it as a real line break and drops the string's text before it, so "lost" disappears
    // and "kept" remains.
    struct Case {
        std::string text;
        bool ok;
        std::string items;
        std::string error;
    } cases[] = {
        {"FORCED = TRUE", true, "SET(FORCED(),TRUE)", ""},
        {"forced=true;Forced = false", true, "SET(forced(),TRUE) | SET(Forced(),FALSE)", ""},
        // precedence, loosest to tightest: &, OR, XOR, AND, NOT; all left-associative
        {"FORCED = NOT TRUE AND FALSE", true, "SET(FORCED(),AND(NOT(TRUE),FALSE))", ""},
        {"FORCED = a & b OR c", true, "SET(FORCED(),CONCAT(ERR,OR(ERR,ERR)))", ""},
        {"FORCED = AVAR OR BVAR XOR CVAR", true, "SET(FORCED(),OR(AVAR(),XOR(BVAR(),CVAR())))", ""},
        {"FORCED = AVAR XOR BVAR AND CVAR", true, "SET(FORCED(),XOR(AVAR(),AND(BVAR(),CVAR())))", ""},
        {"FORCED = AVAR AND NOT BVAR AND CVAR", true, "SET(FORCED(),AND(AND(AVAR(),NOT(BVAR())),CVAR()))", ""},
        {"FORCED = \"a\" & \"b\" & \"c\"", true, "SET(FORCED(),CONCAT(CONCAT(\"a\",\"b\"),\"c\"))", ""},
        {"FORCED = (AVAR OR BVAR) AND CVAR", true, "SET(FORCED(),AND(OR(AVAR(),BVAR()),CVAR()))", ""},
        {"FORCED = AND(TRUE, NOT(FALSE))", true, "SET(FORCED(),AND(TRUE,NOT(FALSE)))", ""},
        {"FORCED = NOT NOT TRUE", true, "SET(FORCED(),NOT(NOT(TRUE)))", ""},
        {"FORCED = NOT(TRUE) OR TRUE(1)", true, "SET(FORCED(),OR(NOT(TRUE),TRUE(1)))", ""}, // keywords before "(" name calls
        {"FORCED(TRUE) = TRUE", false, "", E},
        {"FORCED = IIFB (TRUE, FALSE, TRUE)", true, "SET(FORCED(),IIFB(TRUE,FALSE,TRUE))", ""},
        {"FORCED = IIFN (TRUE, 1, 2)", false, "SET(FORCED(),IIFN())", E}, // pushed before "(" is refused
        {"FORCED = IIFN(TRUE, 1, 2)", true, "SET(FORCED(),IIFN(TRUE,1,2))", ""},
        {"FORCED = iifb(TRUE,-3.25,12.)", true, "SET(FORCED(),iifb(TRUE,-3.25,12))", ""},
        {"HomeDir = \"x\"", false, "", E},
        {"FORCED = FORCEDX", true, "SET(FORCED(),ERR)", ""},
        {"FORCED = DOWNLOAD_FILEX", false, "SET(FORCED(),ERR)", E}, // the setting, then the name X
        {"DOWNLOAD_FILE = TRUE", true, "SET(ERR,TRUE)", ""},
        {"FORCED = FUNC23", true, "SET(FORCED(),ERR)", ""},
        {"FORCED = FUNC2(TRUE)", true, "SET(FORCED(),FUNC2(TRUE))", ""},
        {"FORCED = \"a\\tb\"", true, "SET(FORCED(),\"a\tb\")", ""},
        {"FORCED = \"a\\\"b\"", true, "SET(FORCED(),\"a\"b\")", ""},
        {"FORCED = \"a\\\\b\"", true, "SET(FORCED(),\"a\\b\")", ""},
        {"FORCED = \"a\\Nb\\qc\"", true, "SET(FORCED(),\"a\nbqc\")", ""},
        {"FORCED = \"lost\nkept\"", true, "SET(FORCED(),\"kept\")", ""},
        {"FORCED = .5", false, "", E},
        {"FORCED = 1e5", false, "SET(FORCED(),1)", E}, // pushed before the name e5 is refused
        {"FORCED = TRUE;", false, "SET(FORCED(),TRUE)", E},
        {"", false, "", E},
        {"FORCED = TRUE\r", false, "SET(FORCED(),TRUE)", E},
        {"FORCED\r= TRUE", false, "", E},
        {"FORCED = f()", false, "", E},
        {"FORCED = \"unterminated", false, "", E},
        {"FORCED = TRUE AND", false, "", E},
        {"FORCED = (TRUE", false, "", E},
        {"FORCED = TRUE )", false, "SET(FORCED(),TRUE)", E},
        {"FORCED = _x", false, "", E},
        {"FORCED = \xE9", false, "", E},
    };
    // One set of checks serves the whole table, so each failure message carries the text that
    // caused it.
    for (const auto& c : cases) {
        ParseResult r = ParseText(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        EXPECT_EQ(r.items, c.items) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
    // A parse that ended inside a string leaves nothing behind.
    EXPECT_TRUE(ParseText("FORCED = TRUE").ok);
}

// Pins the refusals by trying sizes on both sides of them. For nesting, 150 levels must pass and
// 250 must fail, which leaves the exact limit open; for strings the edge is exact, with 8191
// characters accepted and 8192 refused.
TEST(OverrideGrammar, LimitsOfStackAndTokens)
{
    // nested(2) gives "FORCED = ((TRUE))".
    auto nested = [](int depth) {
        return "FORCED = " + std::string(depth, '(') + "TRUE" + std::string(depth, ')');
    };
    EXPECT_TRUE(ParseText(nested(150)).ok);
    ParseResult deep = ParseText(nested(250));
    EXPECT_FALSE(deep.ok);
    EXPECT_EQ(deep.error, "parser stack overflow");
    // Prefix operators use up the parser's stack without any parentheses, so 300 of them must end
    // in the same message.
    std::string nots = "FORCED = ";
    for (int i = 0; i < 300; ++i) nots += "NOT ";
    EXPECT_EQ(ParseText(nots + "TRUE").error, "parser stack overflow");

    EXPECT_TRUE(ParseText("FORCED = \"" + std::string(8191, 'x') + "\"").ok);
    ParseResult longString = ParseText("FORCED = \"" + std::string(8192, 'x') + "\"");
    EXPECT_FALSE(longString.ok);
    // Names and numbers have a bound as well: a name of 8192 letters and a number of 9000 digits
    // are both refused.
    EXPECT_FALSE(ParseText("FORCED = " + std::string(8192, 'v')).ok);
    EXPECT_FALSE(ParseText("FORCED = IIFN(TRUE, " + std::string(9000, '1') + ", 2)").ok);
    // A refused token must not affect the next parse, so a plain program has to succeed straight
    // afterwards.
    EXPECT_TRUE(ParseText("FORCED = TRUE").ok);
}

// A chain of one operator nests one level per operator: a long chain is refused like deep
// parentheses, before anything walks the tree, however long it is; a shorter one still runs.
TEST(OverrideGrammar, LongOperatorChainsAreBoundedLikeNesting)
{
    // The count is the number of operators, not of operands: chain("TRUE", "AND", "TRUE", 2) gives
    // "FORCED = TRUE AND TRUE AND TRUE".
    auto chain = [](const char* first, const char* op, const char* operand, int count) {
        std::string text = std::string("FORCED = ") + first;
        for (int i = 0; i < count; ++i) text += std::string(" ") + op + " " + operand;
        return text;
    };
    // The last text puts a chain inside a call's argument, to show that the bound holds there too;
    // substr(9) cuts off the nine characters of "FORCED = " so that only the expression is
    // embedded.
    for (const auto& text : {chain("TRUE", "AND", "TRUE", 20000), chain("FALSE", "OR", "FALSE", 200000),
                             chain("TRUE", "XOR", "FALSE", 20000), chain("NOT TRUE", "AND", "NOT TRUE", 20000),
                             "FORCED = IIFB(" + chain("TRUE", "AND", "TRUE", 5000).substr(9) + ", TRUE, FALSE)"}) {
        ParseResult result = ParseText(text);
        // The message shows the length instead of the text, since 200000 times " OR FALSE" comes
        // to about 1.8 million characters.
        EXPECT_FALSE(result.ok) << text.size();
        EXPECT_EQ(result.error, "parser stack overflow") << text.size();
    }
    Row row("FileName,Force Download", "a.dll,0");
    auto symbols = row.Symbols();
    // The cell starts as "0", so finding "1" afterwards proves that a chain of 150 operators was
    // evaluated and stored, not merely parsed.
    RunResult run = RunProgram(chain("TRUE", "AND", "TRUE", 150), symbols);
    EXPECT_TRUE(run.parsed && run.valid);
    EXPECT_EQ(run.hr, S_OK);
    EXPECT_EQ(row.Cell("Force Download"), "1");
    // A chain of "&" the same.
    EXPECT_TRUE(ParseText(chain("\"a\"", "&", "\"b\"", 150)).ok);
    EXPECT_FALSE(ParseText(chain("\"a\"", "&", "\"b\"", 250)).ok);
}

// Each thread parses a program of its own length, from one statement for t = 0 to four for t = 3,
// so statements that strayed from one thread's parse into another's would show as a wrong item
// count. The plans are used directly because ParseText captures standard output, which the whole
// process shares.
TEST(OverrideGrammar, ParsesOnSeveralThreadsNeverMeet)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 200; ++i) {
                ExecutionPlan plan;
                std::string text = "FORCED = TRUE";
                for (int k = 0; k < t; ++k) text += "; FORCED = FALSE";
                if (!plan.Parse(text) || plan.GetItems().size() != static_cast<size_t>(t + 1)) ++wrong;
            }
        });
    // The count is final only after every thread has been joined.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
}

TEST(OverrideValidation, CommentsAreExact)
{
    Row row("FileName,Force Download", "a.dll,0");
    auto symbols = row.Symbols();
    using Comments = std::vector<std::string>;
    // An empty comment list marks a program that must pass validation; any other list must match
    // in text and order, down to the double blank where a name is empty.
    struct Case {
        const char* text;
        Comments comments;
    } cases[] = {
        {"SNOOZEABLE = TRUE", {"Type mismatch between  and ", "Attempting to set unsettable object:"}},
        {"FORCED = FUNC(TRUE)", {"Type mismatch between FORCED and FUNC", "Unknown command:FUNC"}},
        {"FORCED = DOESREGIPHAVE(\"x\")", {"Type mismatch between FORCED and DOESREGIPHAVE", "Unknown command:DOESREGIPHAVE"}},
        {"FORCED = IIFB(TRUE)", {"Wrong # of parameters for IIFB - expects 3"}},
        {"FORCED = NOT \"x\"", {"NOT: Type mismatch for Parameter # 1  - expected Bool"}},
        {"FORCED = FALSE AND Foo", {"AND: Type mismatch for Parameter # 2  - expected Bool"}},
        {"FORCED = \"text\"", {"Type mismatch between FORCED and "}},
        {"FORCED = TRUE; SNOOZEABLE = TRUE; FORCED = FUNC(TRUE)",
         {"Type mismatch between  and ", "Attempting to set unsettable object:"}}, // stops at the first bad item
        {"FORCED = IIFS(TRUE, \"a\", \"b\") & \"c\"", {"Type mismatch between FORCED and CONCAT"}},
        {"FORCED = IsUnderstood(\"x\") OR FileExists(\"y\")", {}},
    };
    for (const auto& c : cases) {
        RunResult r = RunProgram(c.text, symbols);
        ASSERT_TRUE(r.parsed) << c.text;
        EXPECT_EQ(r.valid, c.comments.empty()) << c.text;
        // Comments are compared only for programs that validation refused, because RunProgram
        // executes the valid ones and execution can add comments of its own.
        if (!r.valid) {
            EXPECT_EQ(r.comments, c.comments) << c.text;
        }
    }
}

// Symbol names reach the row through its column headers without regard to case: "fOrCeD" finds the
// column "FORCE DOWNLOAD" and turns its "0" into a Bool that is false, while HomeDir comes back as
// a String.
TEST(OverrideSymbols, RowColumnsByName)
{
    Row row("FileName,FORCE DOWNLOAD,command,HomeDir", "a.dll,0,[RUN] x,C:\\App\\");
    auto symbols = row.Symbols();
    COverrideExpression forced = symbols.GetSymbol("fOrCeD");
    EXPECT_EQ(forced.kind, OverrideKind::Bool);
    EXPECT_FALSE(forced.boolValue);
    EXPECT_EQ(symbols.GetSymbol("Command").text, "[RUN] x");
    EXPECT_EQ(symbols.GetSymbol("HomeDir").kind, OverrideKind::String);

    // An unknown name is answered with a value of kind Error, not with a null or an exception; the
    // code is in result and the message is in name.
    COverrideExpression unknown = symbols.GetSymbol("Nowhere");
    EXPECT_EQ(unknown.kind, OverrideKind::Error);
    EXPECT_EQ(unknown.result, E_UNEXPECTED);
    EXPECT_EQ(unknown.name, "Illegal attempt to get value for unknown symbol.");

    COverrideExpression yes(true);
    // A Bool is stored as "1" or "0", so true must arrive in the cell as "1".
    EXPECT_EQ(symbols.SetSymbol("Forced", yes), 0);
    EXPECT_EQ(row.Cell("Force Download"), "1");
    COverrideExpression text("v");
    symbols.SetSymbol("Missing", text); // no such column: nothing changes
    EXPECT_EQ(row.Table().GetFieldCount(), 4u);
    EXPECT_EQ(row.Table().RowCol(0, "Missing"), "");
    // Index 5 lies beyond the only row. Writing through such symbols must neither add a row nor
    // fill a cell, and reading FORCED through them gives false.
    CContentRowSymbols outside(row.Table()[5]);
    outside.SetSymbol("FORCED", yes);
    EXPECT_EQ(row.Table().GetSize(), 1u);
    EXPECT_EQ(row.Table().RowCol(5, "Force Download"), "");
    EXPECT_EQ(outside.GetSymbol("FORCED").boolValue, false);
}

// First shows which operands get evaluated, then which branch of a conditional call, and last that
// one failing statement does not hold back the next. All programs share one row, so the cell keeps
// its value from one program to the next.
TEST(OverrideExecution, ShortCircuitBranchesAndFailures)
{
    TestFolder folder;
    Row row("FileName,Force Download,HomeDir", "a.dll,0,.\\");
    auto symbols = row.Symbols(folder.Path());

    // AND and OR stop early: the file test's trace line shows whether FileExists ran.
    std::string tracePath = folder.Path("trace.log");
    ServiceTrace().SetFileName(tracePath.c_str());
    // Tells whether the program just run looked for a.dll, and deletes the trace so that a line
    // found next time belongs to the next program. Without a file the stream yields nothing and
    // the answer is false.
    auto traced = [&] {
        std::ifstream in(tracePath, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(tracePath);
        return all.find("Checking for file: [a.dll]") != std::string::npos;
    };
    // The folder holds no a.dll, so FileExists gives false wherever it runs: TRUE AND false stores
    // "0", and FALSE OR NOT false stores "1". XOR cannot be settled by its left side, so it has to
    // check the file even after FALSE.
    struct Case {
        const char* text;
        bool checked;
        const char* forced;
    } cases[] = {
        {"FORCED = FALSE AND FileExists(FileName)", false, "0"},
        {"FORCED = TRUE OR FileExists(FileName)", false, "1"},
        {"FORCED = TRUE AND FileExists(FileName)", true, "0"},
        {"FORCED = FALSE OR NOT FileExists(FileName)", true, "1"},
        {"FORCED = FALSE XOR FileExists(FileName)", true, "0"},
    };
    for (const auto& c : cases) {
        RunResult r = RunProgram(c.text, symbols);
        ASSERT_TRUE(r.valid) << c.text;
        EXPECT_EQ(r.hr, S_OK) << c.text;
        // Has to be called once per case and after the run, since it uses up the trace file.
        EXPECT_EQ(traced(), c.checked) << c.text;
        EXPECT_EQ(row.Cell("Force Download"), c.forced) << c.text;
    }
    ServiceTrace().SetFileName(nullptr);

    // IIFS evaluates only the chosen branch: the other one would fail (no AVAR column).
    RunResult r = RunProgram("FORCED = IsUnderstood(IIFS(TRUE, \"fileexists\", IIFS(AVAR, \"x\", \"y\")))", symbols);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(row.Cell("Force Download"), "1");
    // The mirror case: FALSE selects the third argument, and the failing IIFS now stands second.
    // The cell becomes "0" because IsUnderstood does not know DOESREGIPHAVE.
    r = RunProgram("FORCED = IsUnderstood(IIFS(FALSE, IIFS(AVAR, \"x\", \"y\"), \"DOESREGIPHAVE\"))", symbols);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(row.Cell("Force Download"), "0");

    // A failing item does not stop the next; the result is the failure's, one comment.
    r = RunProgram("FORCED = AVAR; FORCED = TRUE", symbols);
    // Validation passes because the absent AVAR column is noticed only when the value is fetched
    // during execution.
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.hr, static_cast<HRESULT>(0x8000FFFFu));
    EXPECT_EQ(r.comments, (std::vector<std::string>{"GetVar: Type Mismatch"}));
    // The program before left "0" here, so "1" shows that the second statement ran after the first
    // had failed.
    EXPECT_EQ(row.Cell("Force Download"), "1");

    // XOR(TRUE, FALSE) is TRUE, so IIFB picks NOT FALSE and the cell gets "1".
    r = RunProgram("FORCED = IIFB(XOR(TRUE, FALSE), NOT FALSE, FALSE)", symbols);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(row.Cell("Force Download"), "1");
}

// File functions answer only for files under the project folder; a path leading out of it gives
// "0" with an S_OK result, the same as a missing file, not an execution failure.
TEST(OverrideExecution, FileTestsStayInTheProjectFolder)
{
    TestFolder outside;
    TestFolder folder;
    std::filesystem::create_directory(folder.Path("Data"));
    platform::version::VersionRecord record;
    // Each half holds two parts of 16 bits: 0x00010002 is 1.2 and 0x00030004 is 3.4, so the file's
    // version is 1.2.3.4.
    record.fileVersionMS = 0x00010002;
    record.fileVersionLS = 0x00030004;
    auto bytes = platform::version::EncodeVersionRecord(record);
    folder.Write("Data/lib.so", std::string(bytes.begin(), bytes.end()));
    folder.Write("Data/plain.so", "no record");
    // The same valid record is placed outside, so a "0" for this file can come only from where it
    // lies, not from what it contains.
    outside.Write("lib.so", std::string(bytes.begin(), bytes.end()));

    Row row("FileName,Force Download,HomeDir", "lib.so,0,Data\\");
    auto symbols = row.Symbols(folder.Path());
    struct Case {
        std::string text;
        const char* forced;
    } cases[] = {
        {"FORCED = FileExists(AddPathSep(HomeDir) & FileName)", "1"},
        {"FORCED = FileExists(\"Data\\\\missing.so\")", "0"},
        {"FORCED = FileExists(\"Data\\\\*.SO\")", "1"},
        {"FORCED = FileExists(\"" + outside.Path("lib.so") + "\")", "0"},
        {"FORCED = FileExists(\"Data\\\\..\\\\..\\\\x\")", "0"},
        {"FORCED = FileVersionAtLeast(\"Data\\\\lib.so\", \"1.2.3.4\")", "1"},
        {"FORCED = FileVersionAtLeast(\"Data\\\\lib.so\", \"1.2.3.5\")", "0"},
        {"FORCED = FileVersionAtLeast(\"Data\\\\lib.so\", \"1.1.9.9\")", "1"},
        {"FORCED = FileVersionAtLeast(\"Data\\\\lib.so\", \"1.2.3\")", "0"},
        {"FORCED = FileVersionAtLeast(\"Data\\\\lib.so\", \"1.2.3.4.5\")", "1"},
        {"FORCED = FileVersionAtLeast(\"Data\\\\lib.so\", \"1.2.3.5.0\")", "0"},
        {"FORCED = FileVersionAtLeast(\"Data\\\\plain.so\", \"0.0.0.0\")", "0"},
        {"FORCED = FileVersionAtLeast(\"" + outside.Path("lib.so") + "\", \"0.0.0.1\")", "0"},
    };
    for (const auto& c : cases) {
        // "x" is neither possible outcome, so a program that failed to write the cell could not
        // pass on the value left by the case before.
        row.Table().RowCol(0, "Force Download") = "x";
        RunResult r = RunProgram(c.text, symbols);
        ASSERT_TRUE(r.valid) << c.text;
        EXPECT_EQ(r.hr, S_OK) << c.text;
        EXPECT_EQ(row.Cell("Force Download"), c.forced) << c.text;
    }
}

TEST(OverrideValues, TextFormsAndErrors)
{
    Row row("FileName,Force Download", "a.dll,0");
    auto symbols = row.Symbols();
    RunResult r = RunProgram("FORCED = AVAR", symbols);
    EXPECT_EQ(r.hr, E_UNEXPECTED);
    EXPECT_EQ(r.comments, (std::vector<std::string>{"GetVar: Type Mismatch"}));

    // A value has two text forms: GetValueText gives "1" for true, the form a cell holds, and
    // ToString gives "true". Numbers have six decimals in both, and an error shows its code in
    // hexadecimal.
    COverrideExpression yes(true), no(false), two(2.0), error = COverrideExpression::MakeError(E_UNEXPECTED, "m");
    EXPECT_EQ(yes.GetValueText(), "1");
    EXPECT_EQ(no.GetValueText(), "0");
    EXPECT_EQ(two.GetValueText(), "2.000000");
    EXPECT_EQ(error.GetValueText(), "0x8000ffff");
    EXPECT_EQ(yes.ToString(), "true");
    EXPECT_EQ(two.ToString(), "2.000000");
    EXPECT_EQ(error.ToString(), "(Failed!):HResult: 0x8000ffff");
    // An Error value built from S_OK describes itself as succeeded: the wording follows the code,
    // not the kind.
    COverrideExpression ok = COverrideExpression::MakeError(S_OK);
    EXPECT_EQ(ok.ToString(), "(Succeeded!):HResult: 0x0");
    COverrideExpression call(OverrideKind::Func, "FileExists");
    EXPECT_EQ(call.ToString(), "FileExists()");
    EXPECT_EQ(COverrideExpression::TypeName(5), "unknown type");
    EXPECT_EQ(COverrideExpression::TypeName(OverrideKind::Param), "Param");

    // The text has to be one of the accepted spellings to count as true; "yes" and "2" are false,
    // so a number other than zero is not enough.
    for (const char* t : {"TRUE", "true", "1", "t"}) EXPECT_TRUE(COverrideExpression(OverrideKind::Bool, t).boolValue) << t;
    for (const char* t : {"0", "", "yes", "2"}) EXPECT_FALSE(COverrideExpression(OverrideKind::Bool, t).boolValue) << t;
    // Leading blanks are skipped and reading stops at the first character that does not belong to
    // the number, so " -2.5x" gives -2.5.
    EXPECT_EQ(COverrideExpression(OverrideKind::Number, " -2.5x").numberValue, -2.5);
    // The kind follows from the symbol's name, not from the text: "forced" makes a Bool of "1",
    // while "Command" gets no kind.
    EXPECT_EQ(COverrideExpression::FromSymbol("forced", "1").kind, OverrideKind::Bool);
    EXPECT_EQ(COverrideExpression::FromSymbol("Command", "x").kind, OverrideKind::None);

    // The function table is searched without regard to case. IsUnderstood below must agree with
    // it: a name found there stores "1", and DOESREGIPHAVE, which the parser accepts as a call but
    // the table lacks, stores "0".
    EXPECT_NE(FindScriptFunction("fileexists"), nullptr);
    EXPECT_EQ(FindScriptFunction("DOESREGIPHAVE"), nullptr);
    RunResult understood = RunProgram("FORCED = IsUnderstood(\"fileexists\")", symbols);
    EXPECT_EQ(understood.hr, S_OK);
    EXPECT_EQ(row.Cell("Force Download"), "1");
    RunProgram("FORCED = IsUnderstood(\"DOESREGIPHAVE\")", symbols);
    EXPECT_EQ(row.Cell("Force Download"), "0");
}
