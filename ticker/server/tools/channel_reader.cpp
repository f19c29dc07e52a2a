// channel_reader: plays the renderer's part on one ticker's element and section channels, so a
// person or a test can see what the ticker service hands out. It asks for an element by setting
// the event, waits until the slot holds a record, prints it and the section titles; once, or
// for every record with --follow. It looks at the slot once a field, as the renderer does, so it
// takes at most one element a field (or as fast as the service hands them out). Single-threaded.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_names.hpp"
#include "channels/element_record_reader.hpp"
#include "channels/named_event.hpp"
#include "channels/named_mapping.hpp"
#include "channels/reopening_channel.hpp"
#include "channels/section_channel.hpp"
#include "channels/service_instance_name.hpp"
#include "soul/os/field_pacer.hpp"
#include "pal/named.h"
#include "pal/windows.h"
#include "soul/os/one_line.hpp"
#include "soul/os/win32_error.hpp"

namespace {

const char usage_text[] =
    "Usage: channel_reader [--follow] [--rate N | --fast] [--time-limit SECONDS] TICKER\n"
    "Plays the renderer's part for the ticker named TICKER: asks the ticker service for an\n"
    "element, waits until the element slot holds its record, and prints the record and the\n"
    "ticker's section titles. The named objects are those of the folder $PAL_OBJECT_DIR\n"
    "(default /run/pal-objects for root, else $XDG_RUNTIME_DIR/pal-objects, else\n"
    "~/.local/share/pal/objects); they are created when the service has not made them yet,\n"
    "but the folder is not: while it is missing (no service has run there), the reader says so.\n"
    "For a service of another account, name its folder in PAL_OBJECT_DIR (/run/quellmar for\n"
    "the systemd service) and belong to its group; until the service has made the ticker's\n"
    "objects there, the reader says why it cannot open them and tries again once a second.\n"
    "\n"
    "Options:\n"
    "  --follow              print every record as it arrives, handing the slot back after each\n"
    "                        (an empty record once per run of them; the titles when they change)\n"
    "  --rate N              look at the slot N times a second, so take at most N elements a\n"
    "                        second (default 50, the field rate; 0.1 to 10000)\n"
    "  --fast                take the elements as fast as the service hands them out (the last\n"
    "                        of --rate and --fast counts)\n"
    "  --time-limit SECONDS  give up after this long (default 10 seconds without --follow,\n"
    "                        no limit with it)\n"
    "  --help                show this text\n"
    "\n"
    "Output, one line each:\n"
    "  design \"DESIGN\"                                          the record's header\n"
    "  part \"LABEL\" attribute \"ATTRIBUTE\" value \"TEXT\"          one per value, in order\n"
    "  no element                                               the empty record\n"
    "  section \"TITLE\"                                          one per section title\n"
    "  no sections                                              an empty title list\n"
    "Quotes and backslashes in texts are written as \\\" and \\\\, control bytes as \\xNN.\n"
    "Without --follow the record read stays in the slot (the next element is not taken).\n"
    "\n"
    "Exit status: 0 when a record was read (or --follow reached its time limit), 1 when no\n"
    "record came in time, the ticker name cannot name objects, or a file of the channels was\n"
    "cut short under the reader, 2 for a wrong command line. When no record came, the error\n"
    "stream names the object folder and says whether a ticker service runs there and holds the\n"
    "ticker's channels.\n";

// How often the slot is looked at by default: once per video field, as the renderer does.
const double field_rate = 50;
// With --fast, the pause between two looks at a slot that is still free.
const auto fast_look = std::chrono::microseconds(50);
// How long the section titles may be kept locked by the service before they are skipped.
const DWORD section_lock_milliseconds = 1000;

struct options {
    bool follow = false;
    double rate = field_rate;  // looks a second; 0 with --fast
    bool limited = false;
    double time_limit = 10.0;
    std::string time_limit_text = "10";
    std::string ticker;
};

// Parses the command line; false (after writing the reason) when it is wrong.
bool parse(int argc, char** argv, options& chosen, bool& help) {
    bool limit_given = false;
    bool ticker_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            help = true;
        } else if (argument == "--follow") {
            chosen.follow = true;
        } else if (argument == "--fast") {
            chosen.rate = 0;
        } else if (argument == "--rate") {
            const std::string value = i + 1 < argc ? argv[++i] : "";
            char* end = nullptr;
            chosen.rate = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(chosen.rate >= 0.1 && chosen.rate <= 10000)) {
                std::cerr << "channel_reader: --rate takes a number of looks a second from 0.1 to 10000, not '" << value
                          << "'\n";
                return false;
            }
        } else if (argument == "--time-limit") {
            if (i + 1 >= argc) {
                std::cerr << "channel_reader: --time-limit needs a number of seconds\n";
                return false;
            }
            chosen.time_limit_text = argv[++i];
            char* end = nullptr;
            chosen.time_limit = std::strtod(chosen.time_limit_text.c_str(), &end);
            if (chosen.time_limit_text.empty() || *end != '\0' || !(chosen.time_limit > 0) || chosen.time_limit > 1e9) {
                std::cerr << "channel_reader: the time limit must be a positive number of seconds, not '"
                          << chosen.time_limit_text << "'\n";
                return false;
            }
            limit_given = true;
        } else if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
            std::cerr << "channel_reader: unknown option " << argument << "\n";
            return false;
        } else if (ticker_given) {
            std::cerr << "channel_reader: only one ticker name may be given\n";
            return false;
        } else {
            chosen.ticker = argument;
            ticker_given = true;
        }
    }
    if (help) return true;
    if (!ticker_given) {
        std::cerr << "channel_reader: no ticker name given\n";
        return false;
    }
    chosen.limited = limit_given || !chosen.follow;
    return true;
}

std::string quoted_text(std::string const& text) {
    std::string result = "\"";
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            result += '\\';
            result += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            result += escaped;
        } else {
            result += c;
        }
    }
    return result + "\"";
}

// The ticker's channels as the reader holds them.
struct ticker_channels {
    named_mapping slot;
    const bool ticker_held;  // the service holds a ticker's channels from the moment it makes the ticker
    named_event event;
    section_channel sections;

    explicit ticker_channels(std::string const& ticker)
        : slot(element_slot_name(ticker), channel_size, mapping_access::read_only),
          ticker_held(slot.existed()),
          event(element_event_name(ticker)),
          sections(ticker, mapping_access::read_only) {}

    // The object whose file was cut short under the reader, or "".
    std::string lost_object() const {
        const std::string slot_lost = slot.lost_object();
        return slot_lost.empty() ? sections.lost_object() : slot_lost;
    }
};

// The record's lines; empty() tells the empty record.
std::vector<std::string> record_lines(named_mapping const& slot) {
    element_record_reader reader(slot.view(), slot.size());
    std::vector<std::string> lines;
    if (!reader.has_element()) return lines;
    std::string design, label, attribute, text;
    reader.read_header(design);
    lines.push_back("design " + quoted_text(design));
    while (reader.read_value(label, attribute, text))
        lines.push_back("part " + quoted_text(label) + " attribute " + quoted_text(attribute) + " value " +
                        quoted_text(text));
    return lines;
}

// The title lines; false when the mutex was not free in time (nothing read).
bool title_lines(section_channel& sections, std::vector<std::string>& lines) {
    std::vector<std::string> titles;
    if (!sections.read_titles(section_lock_milliseconds, titles)) return false;
    lines.clear();
    for (std::string const& title : titles) lines.push_back("section " + quoted_text(title));
    if (lines.empty()) lines.push_back("no sections");
    return true;
}

// Whether a ticker service runs with this object folder: it holds its single-instance object
// there. Only looked at, so a service starting meanwhile is not kept from running.
bool service_runs_here() {
    HANDLE instance = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, service_instance_name);
    if (instance == nullptr) return false;
    CloseHandle(instance);
    return true;
}

// Whether the object folder is missing. A reader never makes it: the service makes it when it
// starts, so a missing one means that no ticker service has run there. A folder that cannot be
// looked at (one above it that this account may not search) is not taken for missing: opening the
// objects says why it is refused.
bool object_folder_missing() {
    std::error_code ignored;
    return std::filesystem::symlink_status(pal::named_object_folder(), ignored).type() ==
           std::filesystem::file_type::not_found;
}

// How the reader stands with the ticker's channels when no record came.
enum class channels_were { held_by_another, made_here, not_found, unopened, folder_missing };

const char start_service_remedy[] =
    "start the service with tools/start, or set PAL_OBJECT_DIR to the object folder of the service that runs";

// Why no record came, and what to do, after "no record for ticker ... within ... seconds".
std::string missing_record_reason(std::string const& ticker, channels_were state) {
    const std::string folder = " in the object folder " + pal::named_object_folder() + ": ";
    if (state == channels_were::folder_missing)
        return folder + "the folder is missing, so no ticker service has run there (" + start_service_remedy + ")";
    if (state == channels_were::unopened)
        return folder + "the ticker's channels there could not be opened, for the reason given above";
    if (state == channels_were::held_by_another)
        return folder +
               "a process holds the ticker's channels there but handed out nothing (another reader may be "
               "taking the elements, or the service is busy)";
    if (service_runs_here())
        return folder + "the ticker service there has no ticker " + ticker +
               " (AddTicker makes one; ListTickers lists those it has)";
    return folder + "no ticker service runs there and no process holds the ticker's channels (" + start_service_remedy +
           ")";
}

void ask_for_element(named_event const& event) {
    if (!SetEvent(event.handle())) soul::osutil::win32::throw_win32_error("Couldn't set event", GetLastError());
}

void say(std::string const& reason) {
    std::cerr << "channel_reader: " << soul::one_line(reason) << "\n";
}

int run(options const& chosen) {
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline =
        clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(chosen.time_limit));

    // A name that cannot name objects ends the run here; until the objects can be opened, the
    // reason is said once and they are tried again once a second.
    channels_were unopened = channels_were::unopened;  // why the last attempt opened nothing
    reopening_channel<ticker_channels> held(
        [&chosen, &unopened] {
            unopened = channels_were::folder_missing;
            if (object_folder_missing())
                throw object_error("the object folder " + pal::named_object_folder() +
                                       " is missing: no ticker service has run there (a reader makes no folder; it "
                                       "looks again once a second)",
                                   ERROR_PATH_NOT_FOUND);
            try {
                unopened = channels_were::unopened;
                return std::make_unique<ticker_channels>(chosen.ticker);
            } catch (object_error const& failure) {
                if (failure.code() == ERROR_FILE_NOT_FOUND || failure.code() == ERROR_PATH_NOT_FOUND)
                    unopened = channels_were::not_found;
                throw;
            }
        },
        say);
    std::unique_ptr<soul::field_pacer> pacer;
    if (chosen.rate > 0) pacer.reset(new soul::field_pacer(chosen.rate));
    ticker_channels* channels = held.current();
    while (channels == nullptr) {
        if (pacer)
            pacer->next_field();
        else
            std::this_thread::sleep_for(fast_look);
        if (chosen.limited && clock::now() >= deadline) {
            if (chosen.follow) return 0;
            std::cerr << "channel_reader: no record for ticker " << chosen.ticker << " within "
                      << chosen.time_limit_text << " seconds" << missing_record_reason(chosen.ticker, unopened) << "\n";
            return 1;
        }
        channels = held.get();
    }
    named_mapping const& slot = channels->slot;
    named_event const& event = channels->event;
    section_channel& sections = channels->sections;
    const bool ticker_held = channels->ticker_held;

    // Setting the event declares the slot free: a record left there for an earlier reader is
    // dropped, and the service writes a new one.
    ask_for_element(event);
    bool previous_was_empty = false;
    bool titles_shown = false;
    std::vector<std::string> shown_titles;
    for (;;) {
        // Not signalled: the service wrote a record and handed the slot over.
        for (bool first = true;; first = false) {
            if (pacer)
                pacer->next_field();
            else if (!first)
                std::this_thread::sleep_for(fast_look);
            // Following, the time limit ends the run whether or not a record waits.
            const bool over = chosen.limited && clock::now() >= deadline;
            if (over && chosen.follow) return 0;
            if (WaitForSingleObject(event.handle(), 0) == WAIT_TIMEOUT) break;
            if (over) {
                std::cerr << "channel_reader: no record for ticker " << chosen.ticker << " within "
                          << chosen.time_limit_text << " seconds"
                          << missing_record_reason(
                                 chosen.ticker, ticker_held ? channels_were::held_by_another : channels_were::made_here)
                          << "\n";
                return 1;
            }
        }

        const std::vector<std::string> lines = record_lines(slot);
        // A slot whose file was cut reads zeros, which are no record of the service's.
        if (held.drop_if_lost()) return 1;
        const bool empty = lines.empty();
        if (!chosen.follow || !empty || !previous_was_empty) {
            if (empty) std::cout << "no element\n";
            for (std::string const& line : lines) std::cout << line << "\n";
        }
        previous_was_empty = empty;

        std::vector<std::string> titles;
        const bool titles_read = title_lines(sections, titles);
        if (held.drop_if_lost()) return 1;
        if (!titles_read) {
            std::cerr << "channel_reader: the section titles stayed locked; skipped\n";
        } else if (!chosen.follow || !titles_shown || titles != shown_titles) {
            for (std::string const& line : titles) std::cout << line << "\n";
            shown_titles = titles;
            titles_shown = true;
        }
        std::cout.flush();

        if (!chosen.follow) return 0;
        // Read up to its terminator: the slot goes back to the service.
        ask_for_element(event);
    }
}

}  // namespace

int main(int argc, char** argv) {
    options chosen;
    bool help = false;
    if (!parse(argc, argv, chosen, help)) {
        std::cerr << usage_text;
        return 2;
    }
    if (help) {
        std::cout << usage_text;
        return 0;
    }
    try {
        return run(chosen);
    } catch (std::exception const& error) {
        std::cerr << "channel_reader: " << soul::one_line(error.what()) << "\n";
        return 1;
    }
}
