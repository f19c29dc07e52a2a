// How the system's small programs (tools, demos, benchmarks) answer their command line before
// they read it: "--help" or "-h" prints the usage on standard output and ends the program with
// 0; an option the program does not know prints the reason and the usage on standard error and
// ends it with 2. Header only, so that programs which link no library of the system use it too.
// Stateless; main's thread.
#pragma once

#include <cctype>
#include <initializer_list>
#include <iostream>
#include <string>

namespace soul {

// The exit code the program ends with after the usage was printed, or -1 when it goes on to
// read its arguments. An option is an argument that starts with "-" and then a letter or "-"
// ("-1" is a value); `options` are the program's own ("--follow", "--port", ...). Arguments
// after "--" are never options.
inline int answer_usage(int argc, char** argv, const char* program, const char* usage,
                        std::initializer_list<const char*> options = {}) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") break;
        if (argument == "--help" || argument == "-h") {
            std::cout << usage << std::flush;
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") break;
        const bool option = argument.size() > 1 && argument[0] == '-' &&
                            (argument[1] == '-' || std::isalpha(static_cast<unsigned char>(argument[1])));
        if (!option) continue;
        bool known = false;
        for (const char* own : options) known = known || argument == own;
        if (known) continue;
        std::cerr << program << ": unknown option '" << argument << "'\n" << usage << std::flush;
        return 2;
    }
    return -1;
}

// As answer_usage, for a program that takes no arguments but its own options: any other argument
// is refused as well.
inline int answer_usage_without_arguments(int argc, char** argv, const char* program, const char* usage,
                                          std::initializer_list<const char*> options = {}) {
    const int answered = answer_usage(argc, argv, program, usage, options);
    if (answered >= 0) return answered;
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const char* own : options) known = known || std::string(argv[i]) == own;
        if (known) continue;
        std::cerr << program << ": unexpected argument '" << argv[i] << "'\n" << usage << std::flush;
        return 2;
    }
    return -1;
}

}  // namespace soul
