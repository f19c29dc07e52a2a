/*
 * Tests the file, emergency, tee and console log targets and the logger's standard-target setup.
 * Most cases run in the log_folder fixture: a private folder, local time in UTC and std::clog
 * captured. They build records with record(), feed them through write(), then read the files back
 * with files(), contents() and lines_of(). All file targets and loggers share one timer. Mode
 * checks run in a forked child under a system-call filter, and console checks move descriptors 1
 * and 2 onto pseudo terminals and a pipe.
 */
#include <boost/test/unit_test.hpp>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "pal/windows.h"
#include "support/recording_target.hpp"
#include "soul/log/file_log_target.hpp"
#include "soul/log/line_logger.hpp"
#include "soul/log/standard_log_stream.hpp"
#include "soul/log/tee_log_target.hpp"
#include "soul/os/timer.hpp"
#include "support/captured_stream.hpp"
#include "support/private_folder.h"
#include "support/private_registry_folder.h"
#include "support/pseudo_terminal.h"

namespace fs = boost::filesystem;

namespace {

// One timer for every target and logger here, built on first use and kept for the process's life;
// a function-local static avoids depending on the order in which other statics are set up.
boost::shared_ptr<soul::timer> const& shared_timer() {
    static boost::shared_ptr<soul::timer> const instance = boost::make_shared<soul::timer>();
    return instance;
}

// 2024-03-05 14:07:00 UTC, a Tuesday.
const std::int64_t tuesday_1407 = 1709647620;

// Builds a record at a whole second with nsec 0, so a line's time reads as NN.0000; the default
// label x shows as [x] in the expected lines.
soul::log_message record(std::int64_t seconds, int level, std::string const& text, std::string const& labels = "x") {
    soul::log_message message;
    message.time.sec = seconds;
    message.time.nsec = 0;
    message.level = log_level(level);
    message.text = text;
    message.labels = labels;
    return message;
}

// Takes the record by value because write_message takes a non-const reference, so callers can pass
// temporaries.
void write(soul::log_message_stream_base& target, soul::log_message message) {
    target.write_message(message);
}

// Reads in binary so line ends stay as written; a missing file gives an empty string, which the
// stop-line test relies on while it waits for the second emergency file.
std::string contents(std::string const& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// getline yields no empty entry after a final newline, so a file ending in a newline gives exactly
// one entry per line.
std::vector<std::string> lines_of(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A private log folder (mode 0700), local time in UTC, and std::clog kept in a string so the
// application headers of restarts stay out of the test's output.
struct log_folder : soul_test::local_time_in_utc, private_folder {
    // Base classes are set up before members, so root is already filled when this path is built
    // from it.
    const fs::path folder{root};
    // Captures std::clog for the fixture's lifetime; restart headers land here, and the restart
    // test counts them.
    const captured_stream clog_text{std::clog};

    log_folder() : private_folder("soul-log-targets") {}

    // The files of the folder whose names start with the prefix and end with the suffix, sorted;
    // log files unless the prefix names the emergency files.
    std::vector<std::string> files(std::string const& prefix, std::string const& suffix = ".log") const {
        std::vector<std::string> found;
        const bool emergency = prefix.find("ripcord") != std::string::npos;
        for (fs::directory_iterator it(folder), end; it != end; ++it) {
            const std::string name = it->path().filename().string();
            // Emergency file names contain ripcord; they are listed only when the prefix asks for
            // them, so files("x-") never mixes them with log files.
            if ((name.find("ripcord") != std::string::npos) != emergency) continue;
            if (name.compare(0, prefix.size(), prefix) == 0 && name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                found.push_back(it->path().string());
        }
        std::sort(found.begin(), found.end(), [](std::string const& a, std::string const& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;  // "x.log" before "x-1.log"
        });
        return found;
    }

    // Each call opens a new file target in the fixture folder with the shared timer; day_restart
    // makes it open a new file when a record's date passes the current file's date, as the day
    // test checks.
    boost::shared_ptr<soul::file_log_target> target(std::string const& prefix, bool day_restart = false) const {
        return boost::make_shared<soul::file_log_target>(prefix, folder, "Ticker Service", shared_timer(), day_restart);
    }
};

bool starts_with(std::string const& text, std::string const& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool running_as_root() {
    return ::geteuid() == 0;
}

// From here on, this process can change no file's mode (chmod and its kin fail with EPERM), so
// a file keeps the mode it was created with. False where the filter cannot be installed.
bool forbid_mode_changes() {
#if defined(__x86_64__)
    // Classic BPF: a jump's two offsets count the instructions skipped when true or false. Calls
    // from another architecture are allowed, since their call numbers differ. On x86-64, chmod
    // skips 3, fchmod 2 and fchmodat 1, each landing on the EPERM return, and any other call
    // reaches the allow.
    sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_chmod, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchmod, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchmodat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof rules / sizeof rules[0]), rules};
    // The kernel accepts a filter from an unprivileged process only after no-new-privileges is
    // set; the filter then binds this process and its later children for good.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    // Other architectures get no filter, which the mode test treats as a skip.
    return false;
#endif
}

}  // namespace

BOOST_FIXTURE_TEST_SUITE(log_targets, log_folder)

BOOST_AUTO_TEST_CASE(file_lines_carry_the_time_labels_and_severity_marker) {
    // The file opens when the target is constructed, so opened() is true before any record is
    // written.
    auto target = this->target("format-");
    BOOST_REQUIRE(target->opened());
    const struct {
        int level;
        const char* labels;
        const char* text;
    } rows[] = {{14, "x", "a"}, {15, "x", "b"},    {29, "x", "c"},     {30, "x", "d"},          {39, "x", "e"},
                {40, "x", "f"}, {0, "x", "never"}, {-1, "x", "never"}, {95, "asyncore,y", "g"}, {10, "-", ""}};
    // The prefix increment puts the first row one second past 14:07, so each line's seconds equal
    // its row position; the level 0 and -1 rows use seconds 7 and 8 but write nothing, hence the
    // level 95 row shows 09 and the level 10 row 10.
    int second = 0;
    for (const auto& row : rows) write(*target, record(tuesday_1407 + ++second, row.level, row.text, row.labels));
    const std::vector<std::string> files = this->files("format-");
    BOOST_REQUIRE_EQUAL(files.size(), 1u);
    BOOST_CHECK_EQUAL(files[0], target->file_name());
    const std::vector<std::string> lines = lines_of(contents(files[0]));
    // Markers by level, as expected here: 14 and 10 give !!!, 15 and 29 give !!, 30 and 39 give !,
    // 40 and 95 give none; an empty text still ends with its marker and a space.
    const std::vector<std::string> expected = {
        "  01.0000 [x] !!! a", "  02.0000 [x] !! b", "  03.0000 [x] !! c",       "  04.0000 [x] ! d",
        "  05.0000 [x] ! e",   "  06.0000 [x] f",    "  09.0000 [asyncore,y] g", "  10.0000 [-] !!! ",
    };
    // One line more for the dated header written when the file opens.
    BOOST_REQUIRE_EQUAL(lines.size(), expected.size() + 1);
    BOOST_CHECK(starts_with(lines[0], "2024-03-05 14:07 ---- Tuesday ---- "));
    BOOST_CHECK_EQUAL_COLLECTIONS(lines.begin() + 1, lines.end(), expected.begin(), expected.end());

    // The file's name: the prefix, the local time of its creation and ".log"; readable by
    // owner and group only.
    const std::string name = fs::path(files[0]).filename().string();
    BOOST_CHECK_EQUAL(name.size(), std::string("format-20240305-140700.log").size());
    // The prefix format- has 7 characters, so digits fill positions 7 to 14 with the eight-digit
    // date, and the first non-digit, the dash, sits at 15.
    BOOST_CHECK(name.find_first_not_of("0123456789", 7) == 15);
    struct stat status;
    BOOST_REQUIRE(::stat(files[0].c_str(), &status) == 0);
    // Masking with 0777 drops the file-type bits of st_mode.
    BOOST_CHECK_EQUAL(status.st_mode & 0777, 0640u);
}

BOOST_AUTO_TEST_CASE(restarts_in_one_second_never_empty_an_earlier_file) {
    auto target = this->target("restart-");
    write(*target, record(tuesday_1407, 40, "first file"));
    // A level 0 restart with empty text only switches files; the three files are opened within
    // three seconds of records, yet each must stay separate.
    soul::log_message restart = record(tuesday_1407, 0, "");
    restart.restart = true;
    write(*target, restart);  // level 0: a new file, nothing written
    write(*target, record(tuesday_1407 + 1, 40, "second file"));
    write(*target, restart);
    write(*target, record(tuesday_1407 + 2, 40, "third file"));

    const std::vector<std::string> files = this->files("restart-");
    BOOST_REQUIRE_EQUAL(files.size(), 3u);
    // The files are named by the wall clock, so restarts that straddle a second do not name them
    // in order: each text must be in a file of its own, whichever.
    const std::vector<std::string> texts = {"  00.0000 [x] first file", "  01.0000 [x] second file",
                                            "  02.0000 [x] third file"};
    std::vector<std::string> found;
    for (std::string const& file : files) {
        BOOST_TEST_CONTEXT(file) {
            const std::vector<std::string> lines = lines_of(contents(file));
            // Two lines each, the header and a single record, so no restart emptied an earlier
            // file or added to it.
            BOOST_REQUIRE_EQUAL(lines.size(), 2u);
            // Each file starts with a dated header line, also within the same minute.
            BOOST_CHECK(starts_with(lines[0], "2024-03-05 14:07 ---- Tuesday ---- "));
            found.push_back(lines[1]);
        }
    }
    // Sorting makes the check independent of file-name order; the texts already sort by their
    // second.
    std::sort(found.begin(), found.end());
    BOOST_TEST(found == texts, boost::test_tools::per_element());
    // Each restart printed the application header.
    const std::string headers = clog_text.text();
    std::size_t printed = 0;
    // Searching again from at + 1 moves past each match. A count of two means one header per
    // restart and none for the first open.
    for (std::size_t at = headers.find("PID: "); at != std::string::npos; at = headers.find("PID: ", at + 1)) ++printed;
    BOOST_CHECK_EQUAL(printed, 2u);
}

BOOST_AUTO_TEST_CASE(a_later_date_starts_a_new_file_and_an_earlier_one_does_not) {
    auto target = this->target("day-", true);
    // Later dates come from the current year plus one, so they always lie after the first record;
    // timegm reads the fields as UTC, matching the fixture's local time in UTC.
    const time_t now = ::time(nullptr);
    struct tm today = {};
    gmtime_r(&now, &today);
    const int next_year = today.tm_year + 1900 + 1;
    auto utc = [](int year, int month, int day, int hour, int minute, int second) {
        struct tm when = {};
        when.tm_year = year - 1900;
        when.tm_mon = month - 1;
        when.tm_mday = day;
        when.tm_hour = hour;
        when.tm_min = minute;
        when.tm_sec = second;
        return static_cast<std::int64_t>(::timegm(&when));
    };
    // Once next year's Jan 1 is current, Dec 31 of this year is earlier despite its larger month
    // and day and stays in the second file; Jan 2 of next year opens the third.
    const struct {
        std::int64_t time;
        std::size_t files_after;
    } rows[] = {
        {now, 1},
        {utc(next_year, 1, 1, 0, 0, 1), 2},           // a later date
        {utc(next_year - 1, 12, 31, 23, 59, 59), 2},  // an earlier one, though its month and day are larger
        {utc(next_year, 1, 1, 12, 0, 0), 2},          // the same date
        {utc(next_year, 1, 2, 0, 0, 0), 3},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.time) {
            write(*target, record(row.time, 40, "record"));
            BOOST_CHECK_EQUAL(files("day-").size(), row.files_after);
        }
    }
    const std::vector<std::string> files = this->files("day-");
    // The sorted first file is the one opened for the current time; the earlier date did not
    // reopen it or add to it.
    BOOST_CHECK_EQUAL(lines_of(contents(files[0])).size(), 2u);  // header and the first record: left as it was
    BOOST_CHECK_EQUAL(lines_of(contents(files[1])).size(),
                      6u);  // three records of other minutes, each with a header line
}

BOOST_AUTO_TEST_CASE(a_new_file_begins_with_the_captured_application_header) {
    // info.ini beside the executable supplies the ProductVersion checked in the header's Version
    // line; it is removed once the logger is done.
    const fs::path info = fs::path(executable_path()).parent_path() / "info.ini";
    std::ofstream(info.string().c_str()) << "ProductVersion=9.9\r\n";
    auto logger = boost::make_shared<soul::line_logger>("", soul::level::output, shared_timer());
    auto target = this->target("header-");
    logger->set_log_target(target);
    logger->hijack_standard_streams();
    logger->stream(soul::level::info) << "before\n";
    // The switch waits for the next message: before stays in the first file, and after is the
    // first record of the second file, behind the header.
    logger->restart_before_next_message();
    logger->stream(soul::level::info) << "after\n";
    logger->free_hijacked_streams();
    fs::remove(info);

    const std::vector<std::string> files = this->files("header-");
    BOOST_REQUIRE_EQUAL(files.size(), 2u);
    const std::string first = contents(files[0]);
    BOOST_CHECK(first.find("] before\n") != std::string::npos);
    BOOST_CHECK(first.find("after") == std::string::npos);
    const std::vector<std::string> lines = lines_of(contents(files[1]));
    // The header lines come first and the record is last.
    BOOST_REQUIRE_GE(lines.size(), 6u);
    BOOST_CHECK(lines[0].find(" ---- ") != std::string::npos);  // the dated header line
    BOOST_CHECK(lines[1].find(" [log] ==============================") != std::string::npos);
    BOOST_CHECK(lines[2].find(" [log] Ticker Service") != std::string::npos);
    BOOST_CHECK(contents(files[1]).find(" [log] Version: 9.9\n") != std::string::npos);
    BOOST_CHECK(lines.back().find(" [-] after") != std::string::npos);
}

BOOST_AUTO_TEST_CASE(the_emergency_file_rotates_over_three_names) {
    auto target = this->target("t-");
    const std::string base = (folder / "t-ripcord.log").string();
    // With only the base file present, the missing .1 is the name chosen.
    BOOST_CHECK_EQUAL(target->get_ripcord_file_name(), base + ".1");

    // Layout: a start line, line ends up to position 10000, the stop line; entries from the top.
    const std::string layout = contents(base);
    // The start line is 27 characters plus its newline, so entries begin at 28; newlines fill the
    // area up to position 10000, and the stop line starts at 10001.
    BOOST_REQUIRE_GT(layout.size(), 10001u);
    BOOST_CHECK(starts_with(layout, "Start-time: "));
    BOOST_CHECK_EQUAL(layout.find('\n'), 27u);
    BOOST_CHECK(layout.find_first_not_of('\n', 28) == 10001);
    BOOST_CHECK(starts_with(layout.substr(10001), "Stop-time: "));
    target->ripcord_log("first entry");
    // The entry's text starts 15 characters in; the newlines after it are the rest of the area,
    // not yet overwritten.
    const std::string entry = contents(base).substr(28, 32);
    BOOST_CHECK_EQUAL(entry.substr(15), " first entry\n\n\n\n\n");

    std::ofstream((base + ".1").c_str()) << "one";
    std::ofstream((base + ".2").c_str()) << "two";
    // The oldest modification time wins and ties go to the earlier name: 500 picks .1, 1000 picks
    // .2, 100 picks the base; all equal picks the base, and .1 and .2 tied at 1000 pick .1.
    const struct {
        std::time_t base, one, two;
        std::string chosen;
    } rows[] = {
        {1000, 500, 2000, base + ".1"}, {3000, 2000, 1000, base + ".2"}, {100, 2000, 3000, base},
        {1000, 1000, 1000, base},       {2000, 1000, 1000, base + ".1"},
    };
    for (const auto& row : rows) {
        fs::last_write_time(base, row.base);
        fs::last_write_time(base + ".1", row.one);
        fs::last_write_time(base + ".2", row.two);
        BOOST_CHECK_EQUAL(target->get_ripcord_file_name(), row.chosen);
    }

    // However many entries come, the three files hold them within their areas.
    const std::string text(100, 'e');
    // 1000 entries of 100 characters come to about ten areas, so the writes must wrap around the
    // three files.
    for (int i = 0; i < 1000; ++i) target->ripcord_log(text);
    BOOST_CHECK_EQUAL(files("t-ripcord", "").size(), 3u);
    for (std::string const& file : files("t-ripcord", "")) {
        BOOST_TEST_CONTEXT(file) {
            const std::string kept = contents(file);
            // At most the area plus the stop line, however many entries came.
            BOOST_CHECK_LE(kept.size(), 10001u + 28u);
            BOOST_CHECK(kept.find("Stop-time: ") != std::string::npos);
        }
    }
}

// The stop line gives the time the run left the file: not before the moment the target was
// about to end, not after it had ended, in the room reserved for it at the start. A file left
// for the next one because its area was full gets its stop line as it is left.
BOOST_AUTO_TEST_CASE(the_emergency_file_stop_line_gives_the_time_it_was_left) {
    // Fixed-width YYYYMMDD-HHMMSS text, so comparing strings orders times.
    const auto now_text = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[32] = "";
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
        return std::string(text);
    };
    const auto stop_time = [](std::string const& text) {
        BOOST_REQUIRE_GE(text.size(), 10001u + 26u);
        BOOST_REQUIRE(starts_with(text.substr(10001), "Stop-time: "));
        // The stop time follows the 11-character Stop-time: label and is 15 characters wide, like
        // now_text's output.
        return text.substr(10001 + 11, 15);
    };
    const std::string first = (folder / "s-ripcord.log").string();
    const std::string second = first + ".1";
    auto target = this->target("s-");
    // Skips the 12-character Start-time: label.
    const std::string started = contents(first).substr(12, 15);
    // Into the next second, so that a stop line with the start's time shows.
    while (now_text() == started) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    std::string before = now_text();
    // 200-character entries fill the 10000-character area within 100 writes; the loop stops once
    // the second file has content, so the switch falls between before and after.
    for (int i = 0; i < 100 && contents(second).empty(); ++i) target->ripcord_log(std::string(200, 'e'));
    std::string after = now_text();
    BOOST_REQUIRE(!contents(second).empty());
    const std::string first_left = stop_time(contents(first));
    BOOST_TEST(first_left >= before);
    BOOST_TEST(first_left <= after);

    const std::string second_started = contents(second).substr(12, 15);
    while (now_text() == second_started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    before = now_text();
    // Destroying the target writes the last stop line, so its time must fall between before and
    // after.
    target.reset();
    after = now_text();
    const std::string second_text = contents(second);
    const std::string second_left = stop_time(second_text);
    BOOST_TEST(second_left >= before);
    BOOST_TEST(second_left <= after);
    BOOST_TEST(second_text.size() == 10001u + 27u);  // the line kept its room: nothing grew
}

// A file made open to all and narrowed afterwards could be opened by another account in between
// and read for good. With every change of mode forbidden and no umask, each file the target
// makes shows the mode it was made with.
BOOST_AUTO_TEST_CASE(log_and_emergency_files_are_made_with_their_final_mode) {
    // The filter cannot be removed once set, so only a forked child installs it and the test
    // process stays unfiltered.
    const pid_t child = ::fork();
    BOOST_REQUIRE(child >= 0);
    if (child == 0) {
        // Exit code 3 reports no filter and 4 a target that failed to open; _exit skips the test
        // framework's exit handlers in the child.
        if (!forbid_mode_changes()) ::_exit(3);
        ::umask(0);
        auto target = this->target("made-", true);
        soul::log_message restart = record(tuesday_1407, 40, "a second file");
        restart.restart = true;
        write(*target, restart);
        // 100 entries of 100 characters overflow one emergency area and force a second emergency
        // file.
        for (int i = 0; i < 100; ++i) target->ripcord_log(std::string(100, 'e'));  // a second emergency file
        ::_exit(target->opened() ? 0 : 4);
    }
    int status = 0;
    BOOST_REQUIRE(::waitpid(child, &status, 0) == child);
    BOOST_REQUIRE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) {
        BOOST_TEST_MESSAGE("no system call filter here; skipped");
        return;
    }
    BOOST_TEST(WEXITSTATUS(status) == 0);
    std::vector<std::string> made = files("made-");
    BOOST_TEST(made.size() == 2u);
    const std::vector<std::string> emergency = files("made-ripcord", "");
    BOOST_TEST(emergency.size() == 2u);
    made.insert(made.end(), emergency.begin(), emergency.end());
    for (std::string const& file : made) {
        struct stat status;
        BOOST_REQUIRE(::stat(file.c_str(), &status) == 0);
        BOOST_TEST((status.st_mode & 0777) == 0640u, file);
    }
}

BOOST_AUTO_TEST_CASE(no_log_file_in_a_folder_every_account_may_write) {
    // Any account may write to this folder, so the target refuses it: not even an emergency file
    // is made, and the record is dropped.
    BOOST_REQUIRE(::chmod(folder.string().c_str(), 0777) == 0);
    auto target = this->target("open-");
    BOOST_CHECK(!target->opened());
    write(*target, record(tuesday_1407, 40, "lost"));
    BOOST_CHECK(fs::is_empty(folder));
}

BOOST_AUTO_TEST_CASE(a_failed_restart_keeps_writing_to_the_old_file) {
    if (running_as_root()) return;  // root creates files in any folder
    auto target = this->target("kept-");
    write(*target, record(tuesday_1407, 40, "before"));
    // A read-only folder makes the restart's new file fail to open; the restart record and the
    // ones after it still go to the old file.
    BOOST_REQUIRE(::chmod(folder.string().c_str(), 0555) == 0);
    soul::log_message restart = record(tuesday_1407 + 1, 40, "during");
    restart.restart = true;
    write(*target, restart);
    write(*target, record(tuesday_1407 + 2, 40, "after"));
    // Restored before reading back, since removing entries from a folder needs write permission on
    // it.
    BOOST_REQUIRE(::chmod(folder.string().c_str(), 0700) == 0);

    const std::vector<std::string> files = this->files("kept-");
    BOOST_REQUIRE_EQUAL(files.size(), 1u);
    const std::string kept = contents(files[0]);
    for (const char* text : {"] before\n", "] during\n", "] after\n"})
        BOOST_CHECK(kept.find(text) != std::string::npos);
    // The failed open is recorded in the emergency file with the error text shown.
    BOOST_CHECK(contents((folder / "kept-ripcord.log").string())
                    .find(" Could not open file\n.Win32 error: (0x00000005) Access is denied.\r\n\n") !=
                std::string::npos);
}

BOOST_AUTO_TEST_CASE(standard_targets_tee_the_console_with_the_file) {
    auto logger = boost::make_shared<soul::line_logger>("", soul::level::output, shared_timer());
    auto console = boost::make_shared<soul_test::recording_target>();
    // With the tee on, the console is told the file name and then gets each record, like the file;
    // the notice stays out of the file.
    logger->construct_standard_log_targets("Ticker Service", folder, console, true, "tee-", true);
    logger->stream(soul::level::info) << "both\n";
    const std::vector<std::string> files = this->files("tee-");
    BOOST_REQUIRE_EQUAL(files.size(), 1u);
    BOOST_REQUIRE_EQUAL(console->texts().size(), 2u);
    BOOST_CHECK_EQUAL(console->texts()[0], "Started writing log file " + files[0]);
    BOOST_CHECK_EQUAL(console->texts()[1], "both");
    BOOST_CHECK(contents(files[0]).find("] both\n") != std::string::npos);
    BOOST_CHECK(contents(files[0]).find("Started") == std::string::npos);

    // Without the console the file target replaces the earlier target.
    auto earlier = boost::make_shared<soul_test::recording_target>();
    auto quiet = boost::make_shared<soul::line_logger>("", soul::level::output, shared_timer());
    quiet->set_log_target(earlier);
    // With the tee off, the notice goes to the logger's earlier target, which the file target then
    // replaces, so the console gets nothing new.
    quiet->construct_standard_log_targets("Ticker Service", folder, console, true, "alone-", false);
    quiet->stream(soul::level::info) << "file only\n";
    BOOST_REQUIRE_EQUAL(earlier->texts().size(), 1u);
    BOOST_CHECK(starts_with(earlier->texts()[0], "Started writing log file "));
    BOOST_CHECK_EQUAL(console->texts().size(), 2u);
    BOOST_REQUIRE_EQUAL(this->files("alone-").size(), 1u);
    BOOST_CHECK(contents(this->files("alone-")[0]).find("] file only\n") != std::string::npos);
}

BOOST_AUTO_TEST_CASE(without_a_file_the_console_stays_alone) {
    // A folder open to all writers makes the file fail, so the console stays the only target and
    // gets the failure at level 20 with the attempted path.
    BOOST_REQUIRE(::chmod(folder.string().c_str(), 0777) == 0);
    auto logger = boost::make_shared<soul::line_logger>("", soul::level::output, shared_timer());
    auto console = boost::make_shared<soul_test::recording_target>();
    logger->construct_standard_log_targets("Ticker Service", folder, console, true, "none-", true);
    logger->stream(soul::level::info) << "console only\n";
    BOOST_REQUIRE_EQUAL(console->records.size(), 2u);
    BOOST_CHECK_EQUAL(console->records[0].level, 20);
    BOOST_CHECK(starts_with(console->records[0].text, "Could not create log file. See file ripcord.log for details." +
                                                          folder.string() + "/none-"));
    BOOST_CHECK_EQUAL(console->texts()[1], "console only");
    BOOST_CHECK(logger->shared_log_target() == console);
}

BOOST_AUTO_TEST_CASE(short_forms_write_into_common_app_data) {
    // The short forms find their folder through Common AppData, set here to the fixture folder.
    private_registry_folder registry("soul-log-targets-registry");
    HKEY key = nullptr;
    BOOST_REQUIRE_EQUAL(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        0);
    const std::string path = folder.string();
    BOOST_REQUIRE_EQUAL(RegSetValueExA(key, "Common AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                       static_cast<DWORD>(path.size() + 1)),
                        0);
    RegCloseKey(key);

    auto logger = boost::make_shared<soul::line_logger>("", soul::level::output, shared_timer());
    logger->set_log_target(boost::make_shared<soul_test::recording_target>());
    // Without a console the short form installs the file target itself; the named form with a
    // console makes a tee.
    logger->construct_standard_log_targets(false, "short-");
    BOOST_CHECK(boost::dynamic_pointer_cast<soul::file_log_target>(logger->shared_log_target()));
    auto second = boost::make_shared<soul::line_logger>("", soul::level::output, shared_timer());
    second->construct_standard_log_targets("Ticker Service", false, "named-", true);
    BOOST_CHECK(boost::dynamic_pointer_cast<soul::tee_log_target>(second->shared_log_target()));
    BOOST_CHECK_EQUAL(files("short-").size(), 1u);
    BOOST_CHECK_EQUAL(files("named-").size(), 1u);
    // Both files land in the folder itself, with no service subfolder.
    BOOST_CHECK(!fs::exists(folder / "Ticker Service"));
}

BOOST_AUTO_TEST_CASE(a_tee_feeds_first_then_second) {
    auto first = boost::make_shared<soul_test::recording_target>();
    auto second = boost::make_shared<soul_test::recording_target>();
    soul::tee_log_target tee(first, second);
    write(tee, record(tuesday_1407, 40, "one"));
    BOOST_CHECK_EQUAL(first->texts().size(), 1u);
    BOOST_CHECK_EQUAL(second->texts().size(), 1u);

    struct throwing_target : soul::log_message_stream_base {
        void write_message(soul::log_message&) override { throw std::runtime_error("target failed"); }
    };
    // A throwing first target stops the tee before the second: second keeps its one text and the
    // exception reaches the caller.
    soul::tee_log_target failing(boost::make_shared<throwing_target>(), second);
    BOOST_CHECK_THROW(write(failing, record(tuesday_1407, 40, "two")), std::runtime_error);
    BOOST_CHECK_EQUAL(second->texts().size(), 1u);
}

BOOST_AUTO_TEST_SUITE_END()

// Standard output and standard error each on their own descriptor while it lives.
struct split_standard_streams {
    // Member initializers run before the constructor body, so descriptors 1 and 2 are copied
    // before they are replaced; the destructor restores them and closes the copies.
    int saved_output = ::dup(1);
    int saved_error = ::dup(2);
    split_standard_streams(int output, int error) {
        ::dup2(output, 1);
        ::dup2(error, 2);
    }
    ~split_standard_streams() {
        ::dup2(saved_output, 1);
        ::dup2(saved_error, 2);
        ::close(saved_output);
        ::close(saved_error);
    }
};

// Each console is built after the swap, so it sees the new descriptors. Here levels 40 and 95 go
// to standard output and 39 and 0 to standard error, and nothing is written where the stream is a
// pipe.
BOOST_AUTO_TEST_CASE(the_standard_console_writes_only_to_a_terminal) {
    int pipe_ends[2];
    BOOST_REQUIRE(::pipe(pipe_ends) == 0);
    std::string on_output, on_error;
    {
        pseudo_terminal output_terminal;
        pseudo_terminal error_terminal;
        {
            split_standard_streams swap(output_terminal.terminal, pipe_ends[1]);
            soul::standard_log_stream console;
            write(console, record(tuesday_1407, 40, "shown"));
            write(console, record(tuesday_1407, 39, "lost on a pipe"));
            soul::log_message flush = record(tuesday_1407, 95, "", "-");
            flush.flush = true;
            write(console, flush);
            on_output = output_terminal.read_available();
        }
        {
            split_standard_streams swap(pipe_ends[1], error_terminal.terminal);
            soul::standard_log_stream console;
            write(console, record(tuesday_1407, 39, "error"));
            write(console, record(tuesday_1407, 0, "level 0 too"));
            write(console, record(tuesday_1407, 40, "lost on a pipe"));
            on_error = error_terminal.read_available();
        }
    }
    ::close(pipe_ends[1]);
    char buffer[16];
    // A read of zero bytes shows nothing reached the pipe; it needs every write end closed, which
    // the restores and the close above ensure.
    BOOST_CHECK_EQUAL(::read(pipe_ends[0], buffer, sizeof buffer), 0);
    ::close(pipe_ends[0]);
    // The flush record prints only its label and its empty text.
    BOOST_CHECK_EQUAL(on_output, "[x] shown\n[-] \n");
    BOOST_CHECK_EQUAL(on_error, "[x] error\n[x] level 0 too\n");
}
