/*
 * Checks the user-facing text for a backend that has ended. This covers the one-line log entry and
 * the English and Spanish dialog texts for each way of ending. It also covers how stderr lines are
 * cut down to plain text, the bounded tail of those lines placed under the message, and the text
 * shown when a restart fails. backend_stopped_texts takes the end, the tail lines and a flag that
 * picks Spanish. StderrTail can be fed line by line with add or in raw batches with add_lines, and
 * a batch must give the same tail as splitting it with quelt::for_each_child_line and adding each
 * piece.
 */
#include "backend/backend_end_text.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <deque>
#include <string>
#include <vector>

#include "quelt/child_process.hpp"

namespace {

using corvel::BackendEnd;

// Each case pairs one BackendEnd with its log line and its message in both languages. The title
// and button labels are checked against fixed strings because they do not depend on how the
// backend ended.
TEST(BackendEndText, SaysHowTheBackendEndedInBothLanguages) {
    struct Case {
        std::string what;
        // Built as {status, signal}; each case sets at most one of them, and with neither set the
        // texts only say that it ended.
        BackendEnd end;
        std::string line, english, spanish;
    };
    // A signal with a known name prints the name and any other prints its number. SIGRTMIN may not
    // be a compile-time constant, so the expected text for SIGRTMIN + 2 is built at run time with
    // std::to_string.
    const std::vector<Case> cases = {
        {"status",
         {3, std::nullopt},
         "[backend] ended with status 3\n",
         "It ended with status 3.",
         "Terminó con el código 3."},
        {"status 0",
         {0, std::nullopt},
         "[backend] ended with status 0\n",
         "It ended with status 0.",
         "Terminó con el código 0."},
        {"SIGSEGV",
         {std::nullopt, SIGSEGV},
         "[backend] ended by signal SIGSEGV\n",
         "It was stopped by signal SIGSEGV.",
         "Fue detenido por la señal SIGSEGV."},
        {"SIGKILL",
         {std::nullopt, SIGKILL},
         "[backend] ended by signal SIGKILL\n",
         "It was stopped by signal SIGKILL.",
         "Fue detenido por la señal SIGKILL."},
        {"a signal without a name",
         {std::nullopt, SIGRTMIN + 2},
         "[backend] ended by signal " + std::to_string(SIGRTMIN + 2) + "\n",
         "It was stopped by signal " + std::to_string(SIGRTMIN + 2) + ".",
         "Fue detenido por la señal " + std::to_string(SIGRTMIN + 2) + "."},
        {"not known", {std::nullopt, std::nullopt}, "[backend] ended\n", "It ended.", "Terminó."},
    };
    for (const auto& c : cases) {
        // Labels any failure inside the loop with the case name, since every case runs in the same
        // test.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(corvel::backend_end_line(c.end), c.line);
        // The tail is passed as {}, so the message is the bare end sentence with nothing after it.
        const auto english = corvel::backend_stopped_texts(c.end, {}, false);
        EXPECT_EQ(english.message, c.english);
        EXPECT_EQ(english.title, "The Corvel service stopped");
        EXPECT_EQ(english.restart, "Restart");
        EXPECT_EQ(english.quit, "Quit");
        const auto spanish = corvel::backend_stopped_texts(c.end, {}, true);
        EXPECT_EQ(spanish.message, c.spanish);
        EXPECT_EQ(spanish.title, "El servicio de Corvel se detuvo");
        EXPECT_EQ(spanish.restart, "Reiniciar");
        EXPECT_EQ(spanish.quit, "Salir");
    }
}

// dialog_line keeps markup characters exactly as written and drops terminal escape sequences and
// control bytes. It also trims trailing whitespace and the carriage return, and turns invalid
// UTF-8 into U+FFFD.
TEST(BackendEndText, StderrLinesAreShownAsPlainText) {
    struct Case {
        std::string what, input, shown;
    };
    // In the last case the two-byte é straddles the limit: kBackendTailLineBytes - 1 x's plus é
    // come to kBackendTailLineBytes + 1 bytes, so the whole é and the ! must go rather than leave
    // half of é. The control-character input is built with an explicit length of 7 so that its
    // embedded NUL stays in the string.
    const std::vector<Case> cases = {
        {"plain", "config missing", "config missing"},
        {"markup stays as it is", "<b>bold</b> &amp; <span foreground='red'>x</span>",
         "<b>bold</b> &amp; <span foreground='red'>x</span>"},
        {"colours dropped", "\x1b[31merror\x1b[0m: bad", "error: bad"},
        {"window title escape dropped",
         "\x1b]0;owned\x07"
         "after",
         "after"},
        {"control characters dropped",
         std::string("a\0b\x07"
                     "c\x7f"
                     "d",
                     7),
         "abcd"},
        {"carriage return and trailing space trimmed", "line \t\r", "line"},
        {"bad UTF-8 shown as U+FFFD", "caf\xc3 ok", "caf\xef\xbf\xbd ok"},
        {"Spanish text kept", "configuración ausente", "configuración ausente"},
        {"cut on a character boundary", std::string(corvel::kBackendTailLineBytes - 1, 'x') + "é!",
         std::string(corvel::kBackendTailLineBytes - 1, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(corvel::dialog_line(c.input), c.shown);
    }
}

TEST(BackendEndText, TheDialogShowsTheLastTwentyLinesAfterHowItEnded) {
    corvel::StderrTail tail;
    for (int i = 1; i <= 25; ++i) tail.add("line " + std::to_string(i));
    // The last line carries both markup and an escape; in the message the escape is gone and the
    // markup stays.
    tail.add("<i>\x1b[1mlast\x1b[0m</i>");
    ASSERT_EQ(tail.lines().size(), corvel::kBackendTailLines);
    std::string expected = "It ended with status 3.\n";
    for (int i = 7; i <= 25; ++i) expected += "\nline " + std::to_string(i);
    expected += "\n<i>last</i>";
    EXPECT_EQ(corvel::backend_stopped_texts({3, std::nullopt}, tail.lines(), false).message, expected);
}

// add_lines must split a batch exactly as quelt::for_each_child_line does. The cases therefore
// probe the edges of the split: an empty batch, a last line with no feed, empty lines, a count
// exactly at the limit and one past it, and a large batch before or after a small one.
TEST(BackendEndText, TheTailOfABatchIsTheTailOfItsLinesOneByOne) {
    std::string many;
    for (int i = 1; i <= 45; ++i) many += "line " + std::to_string(i) + "\n";
    struct Case {
        std::string what;
        std::vector<std::string> batches;
    };
    const std::vector<Case> cases = {
        {"nothing", {""}},
        {"one line", {"only\n"}},
        {"a last line without its feed", {"a\nb"}},
        {"empty lines", {"\n\n", "\n"}},
        {"exactly as many as are kept", {many.substr(0, many.find("line 21\n"))}},
        {"one more than are kept", {many.substr(0, many.find("line 22\n"))}},
        {"many, then a few", {many, "x\ny\n"}},
        {"a few, then many", {"x\ny\n", many}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two fresh tails for each case, one fed by batch and one line by line, compared once all
        // batches are in.
        corvel::StderrTail by_batch, by_line;
        for (const auto& batch : c.batches) {
            by_batch.add_lines(batch);
            quelt::for_each_child_line(batch, [&](std::string_view line) { by_line.add(line); });
        }
        EXPECT_EQ(by_batch.lines(), by_line.lines());
    }
}

// The reason is quoted as given, angle brackets included, and closed with a period; the title and
// restart label match those of the stopped dialog.
TEST(BackendEndText, AFailedRestartSaysWhy) {
    EXPECT_EQ(corvel::backend_restart_failed_texts("spawn /b/corvel-backend: No such file", false).message,
              "It could not be started again: spawn /b/corvel-backend: No such file.");
    const auto spanish = corvel::backend_restart_failed_texts("spawn x: <denied>", true);
    EXPECT_EQ(spanish.message, "No se pudo iniciar de nuevo: spawn x: <denied>.");
    EXPECT_EQ(spanish.title, "El servicio de Corvel se detuvo");
    EXPECT_EQ(spanish.restart, "Reiniciar");
}

}  // namespace
