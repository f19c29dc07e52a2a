// The log file on a file system that fills up and empties again: the first record that cannot
// be written is said once (in the emergency file, and on the console when there is one, else on
// standard error), the file keeps whole records only, and the first record written again comes
// after a line that counts the lost ones, which is said the same way. The file system is a small
// tmpfs in a mount namespace of this program's own; where the program may not make one, the
// tests say so and skip. A program of its own, so that the namespace holds nothing else.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/test/unit_test.hpp>

#include "pal/windows.h"
#include "soul/log/file_log_target.hpp"
#include "soul/log/line_logger.hpp"
#include "soul/os/timer.hpp"
#include "support/captured_stream.hpp"
#include "support/occurrences.hpp"
#include "support/private_folder.h"
#include "support/pseudo_terminal.h"
#include "support/recording_target.hpp"

namespace fs = boost::filesystem;

namespace {

// 2024-03-05 14:07:00 UTC.
const std::int64_t start_seconds = 1709647620;
const char no_space[] = "Win32 error: (0x00000070) There is not enough space on the disk.";

std::string contents(std::string const& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

soul::log_message record(std::int64_t seconds, std::string const& text) {
    soul::log_message message;
    message.time.sec = seconds;
    message.time.nsec = 0;
    message.level = log_level(40);
    message.text = text;
    message.labels = "x";
    return message;
}

// Writes into a mount namespace of this process's own (a user namespace too where only that is
// allowed); false, with the reason, where neither can be made.
bool own_mount_namespace(std::string& reason) {
    static int outcome = 0;  // 1 made, -1 refused
    static std::string refusal;
    if (outcome == 0) {
        const uid_t user = ::geteuid();
        const gid_t group = ::getegid();
        if (::unshare(CLONE_NEWNS) == 0)
            outcome = 1;
        else if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << user << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << group << " 1";
            outcome = 1;
        } else {
            refusal = std::string("no mount namespace of its own: ") + std::strerror(errno);
            outcome = -1;
        }
        if (outcome == 1 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            refusal = std::string("the mounts cannot be made private: ") + std::strerror(errno);
            outcome = -1;
        }
    }
    reason = refusal;
    return outcome == 1;
}

// A tmpfs of 64 KiB on a private folder while the object lives, and a file that fills it.
struct small_file_system : private_folder {
    bool mounted = false;
    std::string filler = path("filler");

    small_file_system() : private_folder("soul-log-full-disk") {
        std::string reason;
        if (!own_mount_namespace(reason)) {
            BOOST_TEST_MESSAGE("skipped: " << reason);
            return;
        }
        if (::mount("tmpfs", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
            BOOST_TEST_MESSAGE("skipped: no tmpfs can be mounted: " << std::strerror(errno));
            return;
        }
        mounted = true;
    }
    ~small_file_system() {
        if (mounted) ::umount2(root.c_str(), MNT_DETACH);
    }

    // Takes every free byte.
    void fill() const {
        const int file = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        BOOST_REQUIRE(file >= 0);
        const std::string block(4096, 'f');
        while (::write(file, block.data(), block.size()) > 0) {}
        for (std::size_t size = 2048; size > 0; size /= 2)
            while (::write(file, block.data(), size) > 0) {}
        ::close(file);
    }
    void empty() const { ::unlink(filler.c_str()); }

    std::vector<std::string> log_files() const {
        std::vector<std::string> found;
        for (fs::directory_iterator it(root), end; it != end; ++it) {
            const std::string name = it->path().filename().string();
            if (name.compare(0, 5, "full-") == 0 && name.find("ripcord") == std::string::npos) found.push_back(name);
        }
        return found;
    }
};

// Standard error into a pipe while the object lives; what came, once it goes.
struct standard_error_capture {
    int pipe_ends[2] = {-1, -1};
    int saved = ::dup(2);
    standard_error_capture() {
        BOOST_REQUIRE(::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) == 0);
        ::dup2(pipe_ends[1], 2);
    }
    ~standard_error_capture() {
        restore();
        ::close(pipe_ends[0]);
    }
    void restore() {
        if (saved < 0) return;
        ::dup2(saved, 2);
        ::close(saved);
        ::close(pipe_ends[1]);
        saved = -1;
    }
    std::string text() {
        std::string got;
        char bytes[4096];
        for (ssize_t n; (n = ::read(pipe_ends[0], bytes, sizeof bytes)) > 0;)
            got.append(bytes, static_cast<std::size_t>(n));
        return got;
    }
};

boost::shared_ptr<soul::timer> const& shared_timer() {
    static boost::shared_ptr<soul::timer> const instance = boost::make_shared<soul::timer>();
    return instance;
}

// The lines of a log file without their time prefixes; header lines stay as they are.
std::vector<std::string> record_lines(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::size_t labels = line.find(" [");
        lines.push_back(line.compare(0, 2, "  ") == 0 && labels != std::string::npos ? line.substr(labels + 1)
                                                                                     : "(header)");
    }
    return lines;
}

}  // namespace

// The notices go to a console target when one is given, else to standard error; each row fills
// the file system twice, so that each period of losses is said once.
BOOST_AUTO_TEST_CASE(a_full_disk_is_said_once_and_writing_resumes_when_space_returns) {
    const struct {
        const char* name;
        bool console;
    } rows[] = {{"to standard error", false}, {"to the console", true}};
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            small_file_system disk;
            if (!disk.mounted) return;
            const soul_test::local_time_in_utc utc;
            const captured_stream clog_text{std::clog};
            auto console = boost::make_shared<soul_test::recording_target>();
            standard_error_capture error;
            std::string file;
            {
                soul::file_log_target target("full-", fs::path(disk.root), "Ticker Service", shared_timer(), false);
                BOOST_REQUIRE(target.opened());
                file = target.file_name();
                if (row.console) target.set_notice_target(console);
                std::int64_t second = start_seconds;
                auto write = [&](std::string const& text) {
                    soul::log_message message = record(second++, text);
                    target.write_message(message);
                };
                write("before");
                for (int period = 1; period <= 2; ++period) {
                    disk.fill();
                    // Records long enough that the first one cannot end in the file's last page.
                    const std::string payload(6000, 'p');
                    for (int i = 0; i < 3; ++i) write("lost " + std::to_string(period) + payload);
                    disk.empty();
                    write("after " + std::to_string(period));
                }
            }
            error.restore();
            const std::string said = row.console ? std::string() : error.text();
            BOOST_TEST((row.console ? said.empty() : !said.empty()), said);

            // Whole records only, and a count of the lost ones before each first record again.
            const std::vector<std::string> lines = record_lines(contents(file));
            std::vector<std::string> kept;
            for (std::string const& line : lines)
                if (line != "(header)") kept.push_back(line);
            BOOST_REQUIRE_EQUAL(kept.size(), 5u);
            BOOST_TEST(kept[0] == "[x] before");
            BOOST_TEST(kept[1] == std::string("[-] !! 3 records were lost here, from 20240305-140701 on: ") + no_space);
            BOOST_TEST(kept[2] == "[x] after 1");
            BOOST_TEST(kept[3] == std::string("[-] !! 3 records were lost here, from 20240305-140705 on: ") + no_space);
            BOOST_TEST(kept[4] == "[x] after 2");
            BOOST_TEST(contents(file).find("ppp") == std::string::npos);

            // Said once per period where someone sees it, and in the emergency file.
            std::vector<std::string> notices;
            if (row.console) {
                for (auto const& notice : console->records) {
                    notices.push_back(notice.text);
                    BOOST_TEST(notice.level == (notice.text.rfind("Could not", 0) == 0 ? 20 : 40));
                    BOOST_TEST(notice.labels == "-");
                }
            } else {
                std::istringstream in(said);
                for (std::string line; std::getline(in, line);) notices.push_back(line);
            }
            const std::string failed = "Could not write to log file " + file + ": " + no_space +
                                       " Log records are lost until it can be written again.";
            const std::string resumed = "Writing to log file " + file + " again; 3 records were lost.";
            BOOST_TEST(notices == (std::vector<std::string>{failed, resumed, failed, resumed}),
                       boost::test_tools::per_element());
            const std::string ripcord = contents(disk.path("full-ripcord.log"));
            BOOST_TEST(occurrences(ripcord, " " + failed + "\n") == 2, ripcord);
            BOOST_TEST(occurrences(ripcord, " " + resumed + "\n") == 2, ripcord);
        }
    }
}

// A target stopped while the disk is still full leaves its file with whole records.
BOOST_AUTO_TEST_CASE(a_file_left_while_the_disk_is_full_ends_with_a_whole_record) {
    small_file_system disk;
    if (!disk.mounted) return;
    standard_error_capture error;
    std::string file;
    {
        soul::file_log_target target("full-", fs::path(disk.root), "Ticker Service", shared_timer(), false);
        file = target.file_name();
        soul::log_message first = record(start_seconds, "whole");
        target.write_message(first);
        disk.fill();
        for (int i = 0; i < 3; ++i) {
            soul::log_message lost = record(start_seconds + 1 + i, std::string(6000, 'p'));
            target.write_message(lost);
        }
    }
    const std::string text = contents(file);
    const std::string last = "] whole\n";
    BOOST_TEST_REQUIRE(text.size() >= last.size());
    BOOST_TEST(text.substr(text.size() - last.size()) == last);
    BOOST_TEST(text.find("ppp") == std::string::npos);
}

// Standard targets send the notices to the console only when standard output is a terminal; a
// console that shows nothing would hide them.
BOOST_AUTO_TEST_CASE(standard_targets_send_the_notices_where_they_are_seen) {
    const struct {
        const char* name;
        bool terminal;
    } rows[] = {{"output on a terminal", true}, {"output in a pipe", false}};
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            small_file_system disk;
            if (!disk.mounted) return;
            const captured_stream clog_text{std::clog};
            auto console = boost::make_shared<soul_test::recording_target>();
            standard_error_capture error;
            {
                pseudo_terminal terminal;
                int output_pipe[2];
                BOOST_REQUIRE(::pipe2(output_pipe, O_CLOEXEC) == 0);
                const int saved_output = ::dup(1);
                ::dup2(row.terminal ? terminal.terminal : output_pipe[1], 1);
                auto logger = boost::make_shared<soul::line_logger>("", soul::level::output, shared_timer());
                logger->construct_standard_log_targets("Ticker Service", fs::path(disk.root), console, false, "full-",
                                                       true);
                ::dup2(saved_output, 1);
                ::close(saved_output);
                ::close(output_pipe[0]);
                ::close(output_pipe[1]);
                disk.fill();
                logger->stream(soul::level::info) << std::string(6000, 'p') << "\n";
            }
            error.restore();
            const std::string said = error.text();
            bool on_console = false;
            for (auto const& record : console->records)
                if (record.text.rfind("Could not write to log file ", 0) == 0) on_console = true;
            BOOST_TEST(on_console == row.terminal);
            BOOST_TEST((said.find("Could not write to log file ") != std::string::npos) == !row.terminal, said);
        }
    }
}
