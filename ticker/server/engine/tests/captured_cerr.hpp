// Captures what is written to std::cerr while it lives, for tests of messages on the standard
// error stream. One test thread only.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class captured_cerr
{
public:
    captured_cerr() : previous_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~captured_cerr() { std::cerr.rdbuf(previous_); }

    captured_cerr(captured_cerr const&) = delete;
    captured_cerr& operator=(captured_cerr const&) = delete;

    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* previous_;
};
